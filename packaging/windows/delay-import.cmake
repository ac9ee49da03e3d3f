# Makes a delay-import library for one DLL from the toolchain's import library of it:
#   cmake -DNM=... -DDLLTOOL=... -DIMPORT_LIB=libx.a -DDLL=X.DLL -DOUTPUT=libx_delay.a -P delay-import.cmake
# A program linked with it loads the DLL at its first call into it rather than at start-up.
cmake_minimum_required(VERSION 3.16)
foreach(var NM DLLTOOL IMPORT_LIB DLL OUTPUT)
  if(NOT ${var})
    message(FATAL_ERROR "delay-import: ${var} not set")
  endif()
endforeach()
execute_process(COMMAND ${NM} ${IMPORT_LIB} OUTPUT_VARIABLE symbols RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "delay-import: ${NM} ${IMPORT_LIB} failed")
endif()
# Every export has an import pointer (__imp_NAME); the functions also have a stub (NAME).
string(REGEX MATCHALL " I __imp_[^\r\n]+" pointers "${symbols}")
string(REGEX MATCHALL " T [^\r\n]+" stubs "${symbols}")
string(REPLACE " T " "" stubs "${stubs}")
set(def "LIBRARY \"${DLL}\"\nEXPORTS\n")
foreach(pointer IN LISTS pointers)
  string(REPLACE " I __imp_" "" name "${pointer}")
  if(name IN_LIST stubs)
    string(APPEND def "${name}\n")
  else()
    string(APPEND def "${name} DATA\n")
  endif()
endforeach()
list(LENGTH pointers count)
if(count EQUAL 0)
  message(FATAL_ERROR "delay-import: no exports found in ${IMPORT_LIB}")
endif()
file(WRITE ${OUTPUT}.def "${def}")
# dlltool names its objects, and symbols in them, after its temporary files, by default
# the output's whole path: given a prefix and run beside the output, the library is the
# same whichever folder the build is in.
get_filename_component(dir ${OUTPUT} DIRECTORY)
get_filename_component(file ${OUTPUT} NAME)
string(MAKE_C_IDENTIFIER "${file}" prefix)
execute_process(COMMAND ${DLLTOOL} -d ${file}.def -y ${file} -t ${prefix}
  WORKING_DIRECTORY ${dir} RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "delay-import: ${DLLTOOL} failed for ${DLL}")
endif()
