# Shared part of the mingw-w64 toolchain files: Debian's cross compilers with
# the POSIX thread model, the matching sysroot, a static C and C++ runtime (so
# vardek.dll and the test programs need no mingw runtime DLLs) and wine as the
# emulator that CTest and gtest_discover_tests run the programs under.
# Expects VARDEK_MINGW_TRIPLE (x86_64-w64-mingw32 or i686-w64-mingw32).

set(CMAKE_SYSTEM_NAME Windows)

find_program(CMAKE_C_COMPILER NAMES ${VARDEK_MINGW_TRIPLE}-gcc-posix ${VARDEK_MINGW_TRIPLE}-gcc REQUIRED)
find_program(CMAKE_CXX_COMPILER NAMES ${VARDEK_MINGW_TRIPLE}-g++-posix ${VARDEK_MINGW_TRIPLE}-g++ REQUIRED)
find_program(CMAKE_RC_COMPILER NAMES ${VARDEK_MINGW_TRIPLE}-windres)
find_program(VARDEK_DLLTOOL NAMES ${VARDEK_MINGW_TRIPLE}-dlltool REQUIRED)
find_program(VARDEK_OBJDUMP NAMES ${VARDEK_MINGW_TRIPLE}-objdump)

set(CMAKE_FIND_ROOT_PATH /usr/${VARDEK_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# libgcc, libstdc++ and winpthread linked in; only system DLLs and our own
# bass.dll / tak_deco_lib.dll are imported.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static")

# The loader of the target's own width: Debian keeps wine64 out of PATH (in
# /usr/lib/wine), and its `wine` wrapper starts wine32's loader, which would
# hand 64-bit programs on to wine64 at every start.
find_program(VARDEK_WINE_LOADER NAMES ${VARDEK_WINE_NAMES} wine PATHS /usr/lib/wine)
if(VARDEK_WINE_LOADER)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VARDEK_WINE_LOADER})
endif()
