# Makes a delay-import library for one DLL from the toolchain's import library of it:
#   cmake -DNM=... -DDLLTOOL=... -DOBJDUMP=... -DIMPORT_LIB=libx.a -DDLL=X.DLL -DOUTPUT=libx_delay.a \
#     -P delay-import.cmake
# A program linked with it loads the DLL at its first call into it rather than at start-up.
cmake_minimum_required(VERSION 3.22)
foreach(var NM DLLTOOL OBJDUMP IMPORT_LIB DLL OUTPUT)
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
# The thunk that every import goes through on its first call must keep the floating-point
# argument registers (XMM0-XMM3 on Win64) across the loader. Debian 12's dlltool (binutils
# 2.40) keeps only the integer ones, and glFrustum and the like then get garbage.
execute_process(COMMAND ${OBJDUMP} -d ${OUTPUT} OUTPUT_VARIABLE code RESULT_VARIABLE status)
if(status)
  message(FATAL_ERROR "delay-import: ${OBJDUMP} -d ${OUTPUT} failed")
endif()
string(REGEX MATCH "<__tailMerge_[^>]*>:\n([^\n]+\n)+" thunk "${code}")
if(NOT thunk)
  message(FATAL_ERROR "delay-import: no __tailMerge thunk found in ${OUTPUT}")
endif()
foreach(n 0 1 2 3)
  if(NOT thunk MATCHES "%xmm${n},[^\n]*\\(%rsp\\)" OR NOT thunk MATCHES "\\(%rsp\\),%xmm${n}")
    file(REMOVE ${OUTPUT})
    message(FATAL_ERROR "delay-import: ${DLLTOOL} made a tail-merge thunk that does not save "
      "the XMM registers (XMM${n}, a floating-point argument) while it loads ${DLL}, so the "
      "first call of each of its functions could get wrong arguments; this dlltool (Debian "
      "12's binutils 2.40) cannot make a working program: build the Windows files on Debian 13")
  endif()
endforeach()
