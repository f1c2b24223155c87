#!/usr/bin/env bash
# Builds the Debian package (cpack -G DEB), checks it with lintian - no error
# and no warning; the info tags are shown and listed in the README - then
# unpacks it into a temporary root, checks its man pages
# (scripts/check-man-page.sh) and runs the unpacked sorvik-get from
# there: --version, --print against the sample site on a loopback port, and
# -x, which starts the audio helper from the package's private library folder.
# Usage: scripts/check-package.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
if [[ -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build" >/dev/null
else
  cmake -S . -B "$build" -G Ninja -DSORVIK_WERROR=ON >/dev/null
fi
cmake --build "$build"

work="$(mktemp -d)"
site_pid=""
cleanup() {
  if [[ -n $site_pid ]]; then kill "$site_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "check-package: $*" >&2
  exit 1
}

(cd "$build" && cpack -G DEB -B "$work/package" >"$work/cpack.log") || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
debs=("$work"/package/*.deb)
((${#debs[@]} == 1)) || fail "expected one package, found ${#debs[@]}"
deb="${debs[0]}"
echo "package: $(basename "$deb")"
dpkg-deb --field "$deb" Package Version Depends
# Without a Chinese font every caption of the window is a row of boxes.
dpkg-deb --field "$deb" Depends | grep -q 'fonts-noto-cjk' || fail "the package depends on no Chinese font"

echo "lintian $(basename "$deb"):"
# lintian warns that it runs as root (CI does); that line is not a finding.
lintian --display-info --fail-on error,warning "$deb" 2>&1 | grep -v 'running with root privileges' ||
  true
lintian --fail-on error,warning "$deb" >/dev/null 2>&1 || fail "lintian reported errors or warnings"

root="$work/root"
dpkg-deb -x "$deb" "$root"
get="$root/usr/bin/sorvik-get"
helper="$(sed -n 's/^SORVIK_AUDIO_HELPER_INSTALL_DIR:STRING=//p' "$build/CMakeCache.txt")/sorvik-audio"
for file in usr/bin/sorvik-downloader "usr/$helper" \
  usr/share/man/man1/sorvik-get.1.gz usr/share/man/man1/sorvik-downloader.1.gz \
  usr/share/doc/sorvik-downloader/copyright; do
  [[ -e $root/$file ]] || fail "the package holds no $file"
done
# One helper for both programs: they sit in one folder and look for it at
# the same place relative to it; -x below runs it.
[[ -x $root/usr/$helper ]] || fail "usr/$helper is not executable"
[[ $(find "$root" \( -name '*.so' -o -name '*.so.[0-9]*' \) | wc -l) == 0 ]] || fail "the package holds shared objects of its own"
relative="$(realpath -m --relative-to=/bin "/$(dirname "$helper")")"
[[ $root/usr/bin/$relative/sorvik-audio -ef $root/usr/$helper ]] ||
  fail "usr/bin/$relative/sorvik-audio is not usr/$helper"
for page in sorvik-downloader sorvik-get; do
  man="$(zcat "$root/usr/share/man/man1/$page.1.gz")"
  grep -q '^\.SH SYNOPSIS' <<<"$man" || fail "the man page of $page has no SYNOPSIS"
  grep -A1 '^\.SH NAME' <<<"$man" | grep -qP '\p{Han}' || fail "the man page of $page has no Chinese NAME line"
  grep -q '^用法' <<<"$man" && fail "the man page of $page keeps its usage line in the description"
  bash scripts/check-man-page.sh "$root/usr/share/man/man1/$page.1.gz" "/usr/$helper" ||
    fail "the man page of $page"
done

version="$("$get" --version)" || fail "sorvik-get --version failed"
echo "unpacked sorvik-get --version: $version"
expected_version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")"
[[ $version == "sorvik-get "*" $expected_version" ]] || fail "unexpected version text: $version"

# The sample site on a free port; it prints its address once it listens.
"$build/sample/sorvik-sample-site" 0 >"$work/site.log" 2>&1 &
site_pid=$!
port=""
for _ in $(seq 100); do
  port="$(sed -n 's|.*running: http://127\.0\.0\.1:\([0-9]*\)/$|\1|p' "$work/site.log")"
  [[ -n $port ]] && break
  sleep 0.1
done
[[ -n $port ]] || fail "the sample site did not start: $(cat "$work/site.log")"

page="http://127.0.0.1:$port/play/id_1142340998430352635.html"
printed="$(no_proxy='*' "$get" --print "$page" 2>"$work/get.err")" || {
  cat "$work/get.err" >&2
  fail "sorvik-get --print failed"
}
echo "unpacked sorvik-get --print: $printed"
[[ $printed == "$page"$'\t'"http://127.0.0.1:$port/works/chenguang.mp4" ]] || fail "unexpected --print output"
audio="$(no_proxy='*' "$get" -x -o "$work/audio" "$page" 2>&1)" || {
  echo "$audio" >&2
  fail "sorvik-get -x failed"
}
echo "unpacked sorvik-get -x: $(tail -n 1 <<<"$audio")"
[[ -f "$work/audio/晨光小调 - 林小雨.m4a" ]] || fail "sorvik-get -x left no audio file: $(ls "$work/audio")"
echo "check-package: the package is lintian-clean and its sorvik-get works from an unpacked root"
