# Checks the decoder library's dynamic symbol table: exactly the twelve tak_
# operations of the decoder interface, the report call (tak_report.h) and the
# two calls of the thread setting (tak_deco_lib.h). Run by CTest:
#   cmake -DLIBRARY=<libtak_deco_lib.so> -DTOOL=<nm> -P check_exports.cmake
set(expected
  tak_SSD_Create_FromStream tak_SSD_Valid tak_SSD_GetStreamInfo tak_SSD_ReadAudio tak_SSD_Seek
  tak_SSD_Destroy tak_SSD_GetAPEv2Tag tak_APE_Valid tak_APE_GetItemNum tak_APE_GetItemKey
  tak_APE_GetItemValue tak_APE_GetTextItemValueAsAnsi
  tak_SSD_GetFileReport
  tak_SetDecodeThreads tak_GetDecodeThreads)

execute_process(COMMAND ${TOOL} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out
                COMMAND_ERROR_IS_FATAL ANY)
string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${out}")
set(names)
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
  list(APPEND names ${name})
endforeach()
list(SORT names)
list(SORT expected)
if(NOT names STREQUAL expected)
  message(FATAL_ERROR "exported symbols: got [${names}], expected [${expected}]")
endif()
