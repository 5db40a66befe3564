#!/usr/bin/env bash
# Installs the Debian packages that building and testing vardek need, and only
# those that are missing. Safe to run again: a machine that has everything is
# left alone without touching the network.
#
#   scripts/install-deps.sh            build + test packages
#   scripts/install-deps.sh windows    also the mingw-w64 cross compilers and wine
#
# The Windows set includes wine32 (an i386 package, so Debian's i386
# architecture is enabled first) to run the 32-bit vardek.dll beside wine64.
# apt waits for other apt runs on the machine instead of failing on the lock.
set -euo pipefail

packages=(
  build-essential cmake pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  libavcodec-dev libavutil-dev libswresample-dev ffmpeg
  libasound2-dev
  libcurl4-openssl-dev
  python3 python3-mutagen
  clang libclang-rt-14-dev valgrind
  man-db
)
if [ "${1:-}" = windows ]; then
  packages+=(mingw-w64 g++-mingw-w64-x86-64-posix g++-mingw-w64-i686-posix wine wine64 wine32:i386
             googletest)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" != 0 ]; then
  echo "install-deps: missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
echo "install-deps: installing ${missing[*]}" >&2
export DEBIAN_FRONTEND=noninteractive
apt=(apt-get -o DPkg::Lock::Timeout=900)
for p in "${missing[@]}"; do
  case $p in
    *:i386)
      dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
      break ;;
  esac
done
"${apt[@]}" update -qq
"${apt[@]}" install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
