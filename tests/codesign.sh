#!/usr/bin/env bash
# packaging/windows/codesign.sh on a copy of armview.exe, with a throwaway certificate:
#   codesign.sh EXE SOURCE_DIR
# Signed at SOURCE_DATE_EPOCH, it verifies, keeps its mode, and signing it again gives the
# same bytes (another time, others); the password is in none of osslsigncode's arguments. A
# timestamp server that refuses leaves the file signed without a timestamp, said on stderr,
# the same bytes as asked without one, and the next file of the build does not try it again;
# a wrong password fails and leaves the file as it was. Nothing is left in TMPDIR. A tool
# that is missing fails the test.
set -euo pipefail
[ $# -eq 2 ] || {
  echo "usage: $0 EXE SOURCE_DIR" >&2
  exit 2
}
exe=$(realpath "$1")
codesign=$(realpath "$2")/packaging/windows/codesign.sh
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}
ok() { echo "ok: $*"; }
for tool in osslsigncode openssl python3; do
  command -v "$tool" >/dev/null || {
    echo "FAIL: $tool is missing" >&2
    exit 1
  }
done
work=$(mktemp -d)
trap 'kill "$server" 2>/dev/null || true; rm -rf "$work"' EXIT
server=''

# shellcheck disable=SC2016 # a dollar sign in it, as it is
password='a pass$word'
printf '%s' "$password" >"$work/password"
openssl req -x509 -newkey rsa:2048 -noenc -keyout "$work/key.pem" -out "$work/ca.pem" -days 30 \
  -subj '/CN=codesign test' -addext 'extendedKeyUsage=codeSigning' 2>/dev/null
openssl pkcs12 -export -inkey "$work/key.pem" -in "$work/ca.pem" -out "$work/c.p12" -passout "file:$work/password"
# osslsigncode's arguments, each call's on a line, as the PATH puts a recorder before it.
mkdir "$work/bin" "$work/tmp"
cat >"$work/bin/osslsigncode" <<EOF
#!/bin/bash
printf '%s\n' "\$*" >>"$work/arguments"
exec $(command -v osslsigncode) "\$@"
EOF
chmod +x "$work/bin/osslsigncode"
export PATH=$work/bin:$PATH TMPDIR=$work/tmp SOURCE_DATE_EPOCH=1781481600
export ARMVIEW_CODESIGN_PKCS12=$work/c.p12 ARMVIEW_CODESIGN_PASSWORD=$password
unset ARMVIEW_CODESIGN_STATE

# copy NAME: a fresh copy of the program, mode 0755.
copy() {
  install -m 0755 "$exe" "$work/$1"
  echo "$work/$1"
}

plain=$(copy plain.exe)
if ARMVIEW_CODESIGN_TIMESTAMP='' bash "$codesign" "$plain" >"$work/out" 2>&1; then
  if osslsigncode verify -CAfile "$work/ca.pem" -in "$plain" >/dev/null 2>&1; then
    ok "signed, and it verifies: $(cat "$work/out")"
  else
    fail "the signature does not verify: $(osslsigncode verify -CAfile "$work/ca.pem" -in "$plain" 2>&1 | tail -n 5)"
  fi
  [ "$(stat -c %a "$plain")" = 755 ] || fail "the signed file's mode is $(stat -c %a "$plain"), not 755"
else
  fail "signing failed: $(cat "$work/out")"
fi
again=$(copy again.exe)
ARMVIEW_CODESIGN_TIMESTAMP='' bash "$codesign" "$again" >/dev/null 2>&1 || fail "the second signing failed"
if cmp -s "$plain" "$again"; then ok "signed twice: the same bytes"; else fail "signed twice, the files differ"; fi
later=$(copy later.exe)
SOURCE_DATE_EPOCH=$((SOURCE_DATE_EPOCH + 86400)) ARMVIEW_CODESIGN_TIMESTAMP='' bash "$codesign" "$later" >/dev/null 2>&1 ||
  fail "the signing a day later failed"
if cmp -s "$plain" "$later"; then fail "a day later, the same bytes: the time is not the signature's"; else ok "a day later, other bytes"; fi

# A server that takes each connection and closes it at once, counting them.
python3 - "$work/port" "$work/connections" <<'EOF' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
while True:
    c, _ = s.accept()
    with open(sys.argv[2], "a") as f:
        f.write("connection\n")
    c.close()
EOF
server=$!
for _ in $(seq 1 100); do
  [ -s "$work/port" ] && break
  sleep 0.05
done
ARMVIEW_CODESIGN_TIMESTAMP=http://127.0.0.1:$(cat "$work/port")/
export ARMVIEW_CODESIGN_TIMESTAMP ARMVIEW_CODESIGN_STATE=$work/state
mkdir "$work/state"
first=$(copy first.exe)
if bash "$codesign" "$first" >"$work/out" 2>"$work/err"; then
  if grep -q "^codesign: first.exe signed .*WITHOUT a timestamp: $ARMVIEW_CODESIGN_TIMESTAMP" "$work/err"; then
    ok "the server refused: $(cat "$work/err")"
  else
    fail "the server refused, and it did not say so: $(cat "$work/out" "$work/err")"
  fi
  cmp -s "$plain" "$first" || fail "signed without the refused timestamp, the bytes are not those signed without one"
else
  fail "the server refused, and the file is not signed: $(cat "$work/err")"
fi
tried=$(wc -l <"$work/connections" 2>/dev/null || echo 0)
[ "$tried" -ge 1 ] || fail "the server was never asked"
second=$(copy second.exe)
bash "$codesign" "$second" >/dev/null 2>"$work/err" || fail "the second file is not signed: $(cat "$work/err")"
if [ "$(wc -l <"$work/connections")" = "$tried" ] && grep -q 'WITHOUT a timestamp: .* is not tried again' "$work/err"; then
  ok "the next file did not try the server again: $(cat "$work/err")"
else
  fail "the next file: $(wc -l <"$work/connections") connections, $tried before; it said: $(cat "$work/err")"
fi
unset ARMVIEW_CODESIGN_TIMESTAMP ARMVIEW_CODESIGN_STATE

wrong=$(copy wrong.exe)
if ARMVIEW_CODESIGN_PASSWORD=wrong ARMVIEW_CODESIGN_TIMESTAMP='' bash "$codesign" "$wrong" >"$work/out" 2>&1; then
  fail "signed with a wrong password"
elif cmp -s "$exe" "$wrong"; then
  ok "a wrong password fails, the file as it was"
else
  fail "a wrong password changed the file"
fi

if grep -qF -- "$password" "$work/arguments"; then
  fail "the password is in osslsigncode's arguments: $(grep -F -- "$password" "$work/arguments" | head -n 1)"
else
  ok "the password is in none of osslsigncode's $(wc -l <"$work/arguments") argument lists"
fi
left=$(find "$work/tmp" -mindepth 1)
[ -z "$left" ] || fail "left in TMPDIR: $left"

[ "$failures" -eq 0 ] || {
  echo "$failures check(s) failed" >&2
  exit 1
}
echo "codesign: every check passed"
