# Reads the newest entry of packaging/changelog, a Debian changelog:
#   armview (1.0.1) unstable; urgency=medium
#   ...
#    -- Name <address>  Tue, 15 Dec 2026 10:30:00 +0000
# and sets ARMVIEW_VERSION (1.0.1), ARMVIEW_DATE (2026-12-15), and for Windows, whose version
# fields always have four numbers, ARMVIEW_VERSION_QUAD (1.0.1.0) and ARMVIEW_VERSION_COMMAS
# (1,0,1,0). Included before project(), which takes the version. Cached, so that the scripts
# read them from the build rather than parse the changelog again.
set(changelog ${CMAKE_CURRENT_LIST_DIR}/../packaging/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${changelog})
file(STRINGS ${changelog} release_lines REGEX "^(armview \\(| -- )")
list(GET release_lines 0 heading)
list(GET release_lines 1 trailer)
if(NOT heading MATCHES "^armview \\(([0-9]+(\\.[0-9]+)*)\\) ")
  message(FATAL_ERROR "packaging/changelog: no version of numbers in '${heading}'")
endif()
set(version ${CMAKE_MATCH_1})
if(NOT trailer MATCHES ">  [A-Z][a-z][a-z], ([0-9]+) ([A-Z][a-z][a-z]) ([0-9][0-9][0-9][0-9]) ")
  message(FATAL_ERROR "packaging/changelog: no date in '${trailer}'")
endif()
set(day ${CMAKE_MATCH_1})
set(year ${CMAKE_MATCH_3})
set(months Jan Feb Mar Apr May Jun Jul Aug Sep Oct Nov Dec)
list(FIND months ${CMAKE_MATCH_2} month)
if(month LESS 0)
  message(FATAL_ERROR "packaging/changelog: no month in '${trailer}'")
endif()
math(EXPR month "${month} + 1")
string(LENGTH "${day}" day_digits)
if(day_digits EQUAL 1)
  set(day 0${day})
endif()
if(month LESS 10)
  set(month 0${month})
endif()

string(REPLACE "." ";" parts "${version}.0.0.0")
list(SUBLIST parts 0 4 parts)
string(JOIN "." quad ${parts})
string(JOIN "," commas ${parts})
set(ARMVIEW_VERSION ${version} CACHE INTERNAL "the release's version")
set(ARMVIEW_DATE ${year}-${month}-${day} CACHE INTERNAL "the release's date")
set(ARMVIEW_VERSION_QUAD ${quad} CACHE INTERNAL "the version in four numbers")
set(ARMVIEW_VERSION_COMMAS ${commas} CACHE INTERNAL "the version in four numbers, for .rc files")
