#!/usr/bin/env bash
# Installs the build into a fresh temporary prefix (cmake --install --prefix,
# what `make install PREFIX=...` runs) and uses what landed there: the
# installed vardek shows the demo file with the installed plug-in and
# libraries (checked in the dynamic loader's own log, so a stray load from
# the build tree fails), takwrite writes a file it reads back, each manual
# page formats without a warning, and each completion completes.
#   install_test.sh BUILD_DIR DEMO_TAK
set -uo pipefail
build=$(realpath "$1") demo=$(realpath "$2")
prefix=$(mktemp -d) && trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" >"$prefix/install.log" 2>&1 || { cat "$prefix/install.log" >&2; exit 1; }

for file in bin/vardek bin/takwrite lib/libbass.so lib/libtak_deco_lib.so lib/libvardek.so \
            share/man/man1/vardek.1 share/man/man1/takwrite.1 \
            share/bash-completion/completions/vardek share/bash-completion/completions/takwrite; do
  [ -f "$prefix/$file" ] || fail "$file was not installed"
done

# Run from elsewhere, with no library path from the environment.
cd "$prefix"
out=$(env -u LD_LIBRARY_PATH LD_DEBUG=libs "$prefix/bin/vardek" info "$demo" 2>"$prefix/loader.log")
[ $? -eq 0 ] || fail "installed vardek info failed: $(grep -v '^ *[0-9]*:' "$prefix/loader.log")"
grep -q '^source:     16-bit, 44100 Hz, 2 channels$' <<<"$out" || fail "unexpected info output: $out"
for lib in libbass.so libtak_deco_lib.so libvardek.so; do
  loaded=$(grep -o "calling init: [^ ]*/$lib\$" "$prefix/loader.log" | sed 's/^calling init: //' | sort -u)
  [ -n "$loaded" ] || fail "$lib was never loaded"
  for path in $loaded; do
    [ "$(realpath "$path")" = "$(realpath "$prefix/lib/$lib")" ] || fail "$lib loaded from $path"
  done
done

env -u LD_LIBRARY_PATH "$prefix/bin/takwrite" --synth seconds=0.5 -o "$prefix/x.tak" || fail "installed takwrite failed"
"$prefix/bin/vardek" info "$prefix/x.tak" >/dev/null || fail "the installed takwrite's file does not open"

for page in vardek takwrite; do
  text=$(MANWIDTH=80 man --warnings -l "$prefix/share/man/man1/$page.1" 2>"$prefix/man.err")
  [ $? -eq 0 ] || fail "man -l $page.1 failed"
  [ -s "$prefix/man.err" ] && fail "man -l $page.1 warned: $(cat "$prefix/man.err")"
  for heading in NAME SYNOPSIS DESCRIPTION "EXIT STATUS" "SEE ALSO"; do
    grep -q "^$heading\$" <<<"$text" || fail "$page.1 has no $heading section"
  done
  grep -q "^       $page - " <<<"$text" || fail "$page.1 does not name $page"
done

# word typed so far | the completion expected
complete_one() {
  local command=$1 expected=$3
  local got
  got=$(bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _'"$command"'; echo "${COMPREPLY[*]}"' \
        _ "$prefix/share/bash-completion/completions/$command" $2)
  [ "$got" = "$expected" ] || fail "completing '$2': got '$got', expected '$expected'"
}
complete_one vardek "vardek de" "decode"
complete_one vardek "vardek decode x.tak --bits 2" "24"
complete_one vardek "vardek tags x.tak --type id3" "id3v1 id3v2"
complete_one vardek "vardek pl" "play"
complete_one vardek "vardek play x.tak --vo" "--volume"
complete_one takwrite "takwrite --frame-size 9" "94ms"

[ $failures -eq 0 ] && echo "install: all checks passed"
exit $((failures > 0))
