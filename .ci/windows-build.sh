#!/usr/bin/env bash
# The Windows files as CI builds them, in its Debian 13 testbed, from a checkout:
#   .ci/windows-build.sh OUT
# OUT/unsigned/: armview.exe, the installer, the zip and the .msi as scripts/package.sh
# windows makes them without a certificate (it must say they are unsigned);
# OUT/codesign/: a throwaway self-signed code-signing certificate made for the run
# (certificate.pem, the CA file to verify with; certificate.p12 with its key, and its random
# password in password);
# OUT/signed/: the same four signed with it, by a second run in the same build folder (only
# the packaging is done again), without a timestamp, so that another build signs them into
# the same bytes; every one of the four must be said to be signed.
# The package logs are OUT/unsigned.log and OUT/signed.log. FLTK_SOURCE as for
# scripts/package-windows.sh.
set -euo pipefail
[ $# -eq 1 ] || {
  echo "usage: $0 OUT" >&2
  exit 2
}
out=$1
cd "$(dirname "${BASH_SOURCE[0]}")/.."
fail() {
  echo "windows-build: FAIL: $*" >&2
  exit 1
}

# package NAME: the build, its log in OUT/NAME.log, its four files in OUT/NAME/.
package() {
  mkdir -p "$out/$1"
  bash scripts/package.sh windows | tee "$out/$1.log"
  tail -n 3 "$out/$1.log" | xargs -d '\n' cp -t "$out/$1"
  cp build-windows/stage/armview.exe "$out/$1/"
}

package unsigned
grep -qx 'package: the Windows files are unsigned (ARMVIEW_CODESIGN_PKCS12 not set)' "$out/unsigned.log" ||
  fail "the unsigned build does not say it is unsigned"

# shellcheck source=scripts/install_missing.sh
. scripts/install_missing.sh
install_missing --no-install-recommends openssl
codesign=$out/codesign
mkdir -m 0700 "$codesign"
# Valid from a day before the release's time, which the signatures carry, for ten years.
epoch=$(bash scripts/release_info.sh | cut -d' ' -f2)
(umask 077 && openssl rand -base64 18 >"$codesign/password")
openssl req -x509 -newkey rsa:3072 -noenc -keyout "$codesign/key.pem" -out "$codesign/certificate.pem" \
  -subj '/CN=armview CI throwaway code signing' -addext 'keyUsage=critical,digitalSignature' \
  -addext 'extendedKeyUsage=codeSigning' -not_before "$(date -u -d "@$((epoch - 86400))" +%Y%m%d%H%M%SZ)" \
  -not_after "$(date -u -d "@$((epoch + 3650 * 86400))" +%Y%m%d%H%M%SZ)" 2>/dev/null
openssl pkcs12 -export -inkey "$codesign/key.pem" -in "$codesign/certificate.pem" -out "$codesign/certificate.p12" \
  -passout "file:$codesign/password"
rm "$codesign/key.pem"

(
  ARMVIEW_CODESIGN_PASSWORD=$(cat "$codesign/password")
  export ARMVIEW_CODESIGN_PKCS12=$codesign/certificate.p12 ARMVIEW_CODESIGN_PASSWORD ARMVIEW_CODESIGN_TIMESTAMP=''
  package signed
)
signed=$(grep -c '^codesign: .* signed (Authenticode, SHA-256), no timestamp$' "$out/signed.log" || true)
[ "$signed" -eq 4 ] || fail "$signed files said to be signed, not 4 (armview.exe, the uninstaller, the installer, the .msi)"
