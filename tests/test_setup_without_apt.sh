#!/usr/bin/env bash
# scripts/setup.sh and scripts/package.sh on a system without apt-get and dpkg (Fedora,
# Arch, ...): they must stop at once with status 1 and name what to install, never guess
# that system's package names.
set -euo pipefail
root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
# A PATH with the shell's few helpers, and sudo, apt-get's usual companion, but no apt or dpkg.
for tool in dirname cat id env sudo; do
  path=$(command -v "$tool") && ln -s "$path" "$bin/$tool"
done

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
for command in setup.sh 'setup.sh run' 'setup.sh arm64' package.sh; do
  read -r script mode <<<"$command"
  status=0
  out=$(PATH=$bin "$BASH" "$root/scripts/$script" ${mode:+"$mode"} 2>&1) || status=$?
  [ $status -eq 1 ] || fail "$command: exit status $status, not 1: $out"
  for what in 'no apt-get and dpkg' FLTK OpenGL GLU CMake; do
    [[ $out == *"$what"* ]] || fail "$command: the message does not name $what: $out"
  done
done
echo "setup.sh and package.sh without apt-get and dpkg stop with status 1, naming FLTK, OpenGL, GLU and CMake"
