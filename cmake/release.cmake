# The release is the newest entry of debian/changelog:
#   armview (1.0.1) unstable; urgency=medium
#   ...
#    -- Name <address>  Tue, 15 Dec 2026 10:30:00 +0000
# Sets ARMVIEW_VERSION (1.0.1), ARMVIEW_DATE (2026-12-15: the date of SOURCE_DATE_EPOCH,
# which dpkg-buildpackage and the packaging scripts set from the entry, in UTC; else the
# entry's time as dpkg-parsechangelog reads it; else, without dpkg, the entry's own date),
# and for Windows, whose version fields always have four numbers, ARMVIEW_VERSION_QUAD
# (1.0.1.0) and ARMVIEW_VERSION_COMMAS (1,0,1,0). Included before project(), which takes
# the version.
set(changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} heading LIMIT_COUNT 1)
# The version's leading numbers: a suffix such as a PPA's (1.0~ubuntu24.04.1) is the
# package's, not the program's.
if(NOT heading MATCHES "^armview \\(([0-9]+(\\.[0-9]+)*)[^)]*\\) ")
  message(FATAL_ERROR "${changelog}: no version of numbers in '${heading}'")
endif()
set(version ${CMAKE_MATCH_1})

if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  find_program(ARMVIEW_PARSECHANGELOG dpkg-parsechangelog)
  if(ARMVIEW_PARSECHANGELOG)
    execute_process(COMMAND ${ARMVIEW_PARSECHANGELOG} -l ${changelog} -STimestamp
      OUTPUT_VARIABLE epoch OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "dpkg-parsechangelog cannot read ${changelog}")
    endif()
  endif()
endif()
if(DEFINED ENV{SOURCE_DATE_EPOCH} OR epoch)
  if(epoch)
    # string(TIMESTAMP) formats the time in SOURCE_DATE_EPOCH.
    set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  endif()
  string(TIMESTAMP date "%Y-%m-%d" UTC)
  if(epoch)
    unset(ENV{SOURCE_DATE_EPOCH})
  endif()
else()
  file(STRINGS ${changelog} trailer REGEX "^ -- " LIMIT_COUNT 1)
  if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
    message(FATAL_ERROR "${changelog}: no date in '${trailer}'")
  endif()
  set(day 0${CMAKE_MATCH_1})
  set(name ${CMAKE_MATCH_2})
  set(year ${CMAKE_MATCH_3})
  string(REGEX REPLACE "^0*([0-9][0-9])$" "\\1" day ${day})
  set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
  list(FIND months ${name} month)
  if(month LESS 0)
    message(FATAL_ERROR "${changelog}: no month in '${trailer}'")
  endif()
  math(EXPR month "${month} + 1")
  string(REGEX REPLACE "^0*([0-9][0-9])$" "\\1" month 0${month})
  set(date ${year}-${month}-${day})
endif()

string(REPLACE "." ";" parts "${version}.0.0.0")
list(SUBLIST parts 0 4 parts)
string(JOIN "." quad ${parts})
string(JOIN "," commas ${parts})
set(ARMVIEW_VERSION ${version} CACHE INTERNAL "the release's version")
set(ARMVIEW_DATE ${date} CACHE INTERNAL "the release's date")
set(ARMVIEW_VERSION_QUAD ${quad} CACHE INTERNAL "the version in four numbers")
set(ARMVIEW_VERSION_COMMAS ${commas} CACHE INTERNAL "the version in four numbers, for .rc files")
