#!/usr/bin/env bash
# Windows build and tests, from Linux: cross-compiles vardek.dll for x86-64
# and i686 with Debian's mingw-w64 from the same sources, builds the unit
# suites with the test doubles as bass.dll and tak_deco_lib.dll, and runs
# every suite on both: the 64-bit programs under wine64, the 32-bit ones under
# wine32 (where the library boundary is stdcall). Installs mingw-w64, wine64
# and wine32 when missing.
#
#   scripts/test-windows.sh         (or: make test-windows)
#
# Outputs: build-win64/ and build-win32/, each with vardek.dll, the doubles,
# the test programs and a private wine prefix. GoogleTest is built for each
# target from Debian's googletest sources (GTEST_SOURCE_DIR overrides).
#
# Wine prefixes: one per architecture. build-win64/wineprefix is a 64-bit
# prefix (WINEARCH=win64) whose programs run under wine64's loader;
# build-win32/wineprefix is a 32-bit-only prefix (WINEARCH=win32) run by
# Debian's `wine`, which starts wine32's loader. The toolchain files pick the
# loader (VARDEK_WINE_LOADER) and CTest runs every program through it. A 64-bit prefix could run the 32-bit programs too (WoW64), but only
# if wine32 was installed when the prefix was made; a prefix of its own does
# not depend on that, and costs some ten seconds once.
#
# Wine runs without a display: the only dialog the plug-in can raise, the
# version message box, is caught in-process by the DLL suite (tests/windows),
# and every test has a timeout.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh windows

JOBS=${JOBS:-$(nproc)}
GTEST_SOURCE_DIR=${GTEST_SOURCE_DIR:-/usr/src/googletest}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}

# GoogleTest for one mingw target, installed inside that target's build tree.
build_gtest() {
  local dir=$1 toolchain=$2
  [ -f "$dir/googletest-install/lib/cmake/GTest/GTestConfig.cmake" ] && return 0
  cmake -S "$GTEST_SOURCE_DIR" -B "$dir/googletest" -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" \
    -DCMAKE_BUILD_TYPE=Release -Dgtest_disable_pthreads=ON \
    -DCMAKE_INSTALL_PREFIX="$PWD/$dir/googletest-install" >/dev/null
  cmake --build "$dir/googletest" -j"$JOBS" >/dev/null
  cmake --install "$dir/googletest" >/dev/null
}

configure() {
  local dir=$1 toolchain=$2
  build_gtest "$dir" "$toolchain"
  cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/$toolchain" -DCMAKE_BUILD_TYPE="$BUILD_TYPE" \
    -DGTest_DIR="$PWD/$dir/googletest-install/lib/cmake/GTest" >/dev/null
}

# Runs one build tree's suites under wine in that tree's own prefix, with one
# persistent wine server for the whole run (a fresh one per test program costs
# seconds), stopped again on the way out.
run_suites() {
  local dir=$1 arch=$2
  export WINEPREFIX="$PWD/$dir/wineprefix" WINEARCH=$arch
  mkdir -p "$WINEPREFIX"  # a fresh clone has none yet; wine fills it on first use
  wineserver -p
  trap 'wineserver -k || true' EXIT
  # Start the prefix's own services with a single program first: test
  # programs started concurrently into a cold session can hang at exit.
  local loader
  loader=$(sed -n 's/^VARDEK_WINE_LOADER:FILEPATH=//p' "$dir/CMakeCache.txt")
  timeout 300 "$loader" cmd.exe /c exit
  # A second try for a program that fails: now and then a wine program dies
  # before its main ("wine client error: recvmsg: Connection reset by peer",
  # no test output) while another starts beside it. A test that fails for a
  # reason of its own fails both tries.
  ctest --test-dir "$dir" --output-on-failure -j"$JOBS" --timeout 120 --repeat until-pass:2
  wineserver -k || true
  trap - EXIT
}

configure build-win64 cmake/mingw-w64-x86_64.cmake
cmake --build build-win64 -j"$JOBS"
configure build-win32 cmake/mingw-w64-i686.cmake
cmake --build build-win32 -j"$JOBS"

# What a 32-bit host sees with GetProcAddress: the plain export names (the
# suites check the same again in both trees).
cmake -DLIBRARY=build-win32/vardek.dll -DTOOL=i686-w64-mingw32-objdump -DFORMAT=PE \
  -P tests/unit/entry/check_exports.cmake
echo "test-windows: build-win32/vardek.dll exports and imports as expected"

export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="  # no Mono/Gecko install prompts
unset DISPLAY WAYLAND_DISPLAY

echo "test-windows: x86-64 suites under wine64"
run_suites build-win64 win64
echo "test-windows: i686 suites under wine32"
run_suites build-win32 win32
