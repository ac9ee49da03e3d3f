#!/usr/bin/env bash
# The release's time and date as the one reader of the changelog (cmake/release.cmake) gives
# them, for entries whose UTC offset moves the day, month or year, against date(1) in UTC:
# the files, the manual page and the AppStream data must all carry the same day.
set -euo pipefail
reader=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/cmake/release.cmake
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
while IFS= read -r when; do
  printf 'armview (2.3.1) unstable; urgency=medium\n\n  * An entry.\n\n -- A <a@example.org>  %s\n' "$when" >"$work/changelog"
  got=$(cmake -DARMVIEW_CHANGELOG="$work/changelog" -P "$reader")
  want="2.3.1 $(date -u -d "$when" '+%s %F')"
  if [ "$got" = "$want" ]; then
    echo "ok: $when: $got"
  else
    echo "FAIL: $when: '$got', expected '$want'" >&2
    failures=$((failures + 1))
  fi
done <<'DATES'
Tue, 15 Dec 2026 10:30:00 +0000
Tue, 15 Dec 2026 23:30:00 -0500
Thu, 01 Jan 2026 00:30:00 +0100
Sat, 28 Feb 2026 22:00:00 -0330
Mon, 29 Feb 2044 09:05:07 +0000
Fri, 31 Dec 1999 23:59:59 -1200
Mon, 1 Mar 2100 00:00:00 +1400
DATES
# A trailer without a time zone is refused rather than read as UTC.
printf 'armview (1.0) unstable; urgency=medium\n\n -- A <a@example.org>  Tue, 15 Dec 2026 10:30:00\n' >"$work/changelog"
if cmake -DARMVIEW_CHANGELOG="$work/changelog" -P "$reader" >/dev/null 2>&1; then
  echo "FAIL: a date without its offset was accepted" >&2
  failures=$((failures + 1))
fi
[ $failures -eq 0 ]
