#!/usr/bin/env bash
# Checks one installed man page (gzip-compressed): groff and man render it
# without a warning, it has the sections a user looks for, no blank stands
# between two Chinese characters (which a line break of the source would
# make), and its FILES section names the audio helper where the install put
# it. scripts/check-install.sh and scripts/check-package.sh run it.
# Usage: scripts/check-man-page.sh PAGE.1.gz HELPER_PATH
set -euo pipefail

page="$1"
helper="$2"
name="$(basename "$page" .1.gz)"
export LC_ALL=C.UTF-8

failed=0
fail() {
  echo "check-man-page: $name: $*" >&2
  failed=1
}

source="$(zcat "$page")"
warnings="$(groff -ww -z -man -Kutf8 -Tutf8 <<<"$source" 2>&1)"
[[ -z $warnings ]] || fail "groff warns: $warnings"
# Wide enough that no line is wrapped: each paragraph is one line.
errors="$(mktemp)"
trap 'rm -f "$errors"' EXIT
rendered="$(MANWIDTH=1000 man --warnings -l - <<<"$source" 2>"$errors")"
warnings="$(cat "$errors")"
[[ -z $warnings ]] || fail "man --warnings: $warnings"
# At the width of a terminal too, where groff breaks the long lines.
warnings="$(MANWIDTH=80 man --warnings -l - <<<"$source" 2>&1 >/dev/null)"
[[ -z $warnings ]] || fail "man --warnings at 80 columns: $warnings"

for section in NAME SYNOPSIS DESCRIPTION ENVIRONMENT FILES EXAMPLES; do
  grep -q "^\.SH \"\?$section\"\?$" <<<"$source" || fail "no $section section"
done

wide='[\p{Han}\x{3000}-\x{303F}\x{FF00}-\x{FFEF}]'
if gaps="$(grep -P "$wide +$wide" <<<"$rendered")"; then
  fail "a blank between Chinese characters:"$'\n'"$gaps"
fi

grep -qF "$helper" <<<"$rendered" || fail "FILES does not name $helper"
if grep -qE '<multiarch>|@[A-Z_]+@' <<<"$rendered"; then fail "a placeholder is left in the page"; fi

((failed == 0)) || exit 1
echo "check-man-page: $name renders without warnings and names $helper"
