# Checks the plug-in library's symbol tables: exactly the four exports, and on
# Windows exactly the imports from bass.dll and tak_deco_lib.dll, and no DLL
# besides those two, KERNEL32, USER32 and the C runtime. Run by CTest:
#   cmake -DLIBRARY=<file> -DTOOL=<nm or objdump> -DFORMAT=ELF|PE [-DEXPORTS=a,b,c] -P check_exports.cmake

cmake_policy(SET CMP0057 NEW)  # if(IN_LIST)

# -DEXPORTS=a,b,c checks another library's exports instead (ELF only).
if(DEFINED EXPORTS)
  string(REPLACE "," ";" expected_exports "${EXPORTS}")
else()
  set(expected_exports BASSplugin VARDEK_StreamCreateFile VARDEK_StreamCreateFileUser VARDEK_StreamCreateURL)
endif()

function(expect_list what actual expected)
  list(SORT actual)
  list(SORT expected)
  if(NOT actual STREQUAL expected)
    message(FATAL_ERROR "${what}: got [${actual}], expected [${expected}]")
  endif()
endfunction()

if(FORMAT STREQUAL "ELF")
  execute_process(COMMAND ${TOOL} -D --defined-only ${LIBRARY} OUTPUT_VARIABLE out
                  COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "[0-9a-f]+ [A-Za-z] [^\n]+" lines "${out}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[0-9a-f]+ [A-Za-z] " "" name "${line}")
    list(APPEND names ${name})
  endforeach()
  expect_list("exported symbols" "${names}" "${expected_exports}")
  return()
endif()

execute_process(COMMAND ${TOOL} -p ${LIBRARY} OUTPUT_VARIABLE out COMMAND_ERROR_IS_FATAL ANY)

# Exports: the [Ordinal/Name Pointer] Table lines "[   0] Name".
string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${out}")
string(REGEX MATCHALL "[[] *[0-9]+[]] [^\n]+" rows "${table}")
set(names)
foreach(row IN LISTS rows)
  string(REGEX REPLACE "^[[] *[0-9]+[]] " "" name "${row}")
  list(APPEND names ${name})
endforeach()
expect_list("exported names" "${names}" "${expected_exports}")

# Imports: the names listed under one DLL.
function(imports_of dll result)
  string(REGEX MATCH "DLL Name: ${dll}\n[^\n]*\n(\t[0-9a-f]+\t +[0-9]+ +[^\n]+\n)+" block "${out}")
  string(REGEX MATCHALL "\t[0-9a-f]+\t +[0-9]+ +[^\n]+" rows "${block}")
  set(names)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\t[0-9a-f]+\t +[0-9]+ +" "" name "${row}")
    list(APPEND names ${name})
  endforeach()
  set(${result} "${names}" PARENT_SCOPE)
endfunction()

imports_of(bass.dll bass_imports)
expect_list("imports from bass.dll" "${bass_imports}" "BASS_GetVersion;_")
imports_of(tak_deco_lib.dll tak_imports)
expect_list("imports from tak_deco_lib.dll" "${tak_imports}"
  "tak_SSD_Create_FromStream;tak_SSD_Valid;tak_SSD_GetStreamInfo;tak_SSD_ReadAudio;tak_SSD_Seek;tak_SSD_Destroy;tak_SSD_GetAPEv2Tag;tak_APE_Valid;tak_APE_GetItemNum;tak_APE_GetItemKey;tak_APE_GetItemValue;tak_APE_GetTextItemValueAsAnsi")

# The imported DLLs: the host, the decoder library, KERNEL32 (heap, load
# notifications), USER32 (the version message) and the C runtime; nothing
# else, in particular no mingw runtime DLL.
string(REGEX MATCHALL "DLL Name: [^\n]+" dlls "${out}")
set(dll_names)
foreach(dll IN LISTS dlls)
  string(REGEX REPLACE "^DLL Name: " "" name "${dll}")
  string(TOLOWER "${name}" name)
  if(name MATCHES "(libstdc|libgcc|libwinpthread)")
    message(FATAL_ERROR "runtime DLL imported: ${name}")
  endif()
  if(NOT name MATCHES "^(bass|tak_deco_lib|kernel32|user32|msvcrt|ucrtbase|api-ms-win-crt-[a-z0-9-]+)[.]dll$")
    message(FATAL_ERROR "unexpected DLL imported: ${name}")
  endif()
  list(APPEND dll_names ${name})
endforeach()
foreach(required bass.dll tak_deco_lib.dll kernel32.dll user32.dll)
  if(NOT required IN_LIST dll_names)
    message(FATAL_ERROR "${required} is not imported: got [${dll_names}]")
  endif()
endforeach()
