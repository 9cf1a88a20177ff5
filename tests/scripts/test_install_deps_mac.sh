#!/usr/bin/env bash
# shellcheck disable=SC2016,SC2001 # the texts looked for hold a literal $(...); sed indents output
# scripts/install-deps on macOS, run here on fakes: uname says Darwin, and Homebrew is a script
# that logs its calls, put where Homebrew's installer puts it. /opt and /usr/local are empty
# folders of a private mount namespace. Also: scripts/package says plainly that it needs a Mac.
#   test_install_deps_mac.sh SOURCE_DIR
set -euo pipefail

if [ -z "${IN_PRIVATE_MOUNTS:-}" ]; then
  exec env IN_PRIVATE_MOUNTS=yes unshare --user --map-root-user --mount --propagation private \
    bash "$0" "$@"
fi
source_dir=$(cd "$1" && pwd)
mount -t tmpfs tmpfs /opt
mount -t tmpfs tmpfs /usr/local
fakes=$(mktemp -d)
trap 'rm -rf "$fakes"' EXIT

mkdir "$fakes/bin"
printf '#!/bin/sh\n[ "$1" = -s ] && echo Darwin || exec /usr/bin/uname "$@"\n' >"$fakes/bin/uname"
printf '#!/bin/sh\necho 15.2\n' >"$fakes/bin/sw_vers"
cat >"$fakes/brew" <<'BREW'
#!/bin/sh
echo "$*" >>"$FAKES/calls"
case "$1" in
  --prefix) dirname "$(dirname "$0")" ;;
  list) grep -qx "$3" "$FAKES/installed" ;;
esac
BREW
chmod +x "$fakes/bin/"* "$fakes/brew"

failures=0
# expect NAME BREW_AT ON_PATH(yes|no) INSTALLED STATUS INSTALL_CALL TEXT [install-deps arguments]
expect() {
  local name=$1 at=$2 on_path=$3 installed=$4 status=$5 install=$6 text=$7
  shift 7
  rm -rf /opt/homebrew /usr/local/bin "$fakes/calls"
  tr ' ' '\n' <<<"$installed" >"$fakes/installed"
  local path=$fakes/bin:/usr/bin:/bin
  if [ "$at" != none ]; then
    mkdir -p "$(dirname "$at")"
    cp "$fakes/brew" "$at"
    [ "$on_path" = no ] || path=$(dirname "$at"):$path
  fi
  local out got=0
  out=$(cd "$source_dir" && FAKES=$fakes PATH=$path ./scripts/install-deps "$@" 2>&1) || got=$?
  local calls
  calls=$(grep '^install' "$fakes/calls" 2>/dev/null || true)
  if [ "$got" != "$status" ] || [ "$calls" != "$install" ] || ! grep -qF -- "$text" <<<"$out"; then
    echo "FAIL $name: status $got (want $status), install call '$calls' (want '$install')"
    echo "  output (want a line with '$text'):"
    sed 's/^/    /' <<<"$out"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

all="cmake ninja qtbase qtdeclarative qtsvg qtkeychain qcoro6"
expect "Apple silicon's Homebrew without its PATH line" /opt/homebrew/bin/brew no \
  "cmake ninja qtbase" 0 "install qtdeclarative qtsvg qtkeychain qcoro6" \
  'eval "$(/opt/homebrew/bin/brew shellenv)"'
expect "Intel's Homebrew without its PATH line" /usr/local/bin/brew no \
  "$all" 0 "" 'eval "$(/usr/local/bin/brew shellenv)"'
expect "Homebrew on PATH, everything installed" /opt/homebrew/bin/brew yes \
  "$all" 0 "" "all 7 Homebrew formulae are installed"
expect "the tests also take the docker client" /opt/homebrew/bin/brew yes \
  "$all" 0 "install docker" "installing 1 Homebrew formulae: docker" --tests "$fakes/tools"
expect "no Homebrew anywhere" none no "" 1 "" "Homebrew is needed on macOS" 

out=$(cd "$source_dir" && ./scripts/package 2>&1) && got=0 || got=$?
if [ "$got" = 1 ] && grep -q "this needs a Mac" <<<"$out"; then
  echo "ok   package on $(uname -s)"
else
  echo "FAIL package on $(uname -s): status $got (want 1), output:"
  sed 's/^/    /' <<<"$out"
  failures=$((failures + 1))
fi

echo "$failures failed"
[ "$failures" -eq 0 ]
