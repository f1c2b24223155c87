#!/usr/bin/env bash
# Builds the program, installs it into a temporary staging folder and checks
# what a desktop needs from the install: the program, the launcher, the icons
# and the AppStream metadata are there (and nothing else), and the launcher and
# the metadata pass desktop-file-validate and appstreamcli with no error and no
# warning (hints and pedantic notes are shown but do not fail); the man pages
# pass scripts/check-man-page.sh.
# Usage: scripts/check-install.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/.."

build="${1:-build}"
id=io.github.sorvikdownloader.SorvikDownloader

if [[ -f $build/CMakeCache.txt ]]; then
  cmake -S . -B "$build"
else
  cmake -S . -B "$build" -G Ninja -DSORVIK_WERROR=ON
fi
cmake --build "$build"

staging="$(mktemp -d)"
trap 'rm -rf "$staging"' EXIT
cmake --install "$build" --prefix "$staging"

failed=0
fail() {
  echo "check-install: $*" >&2
  failed=1
}

# The exact set of installed files; the audio helper, once, in the package's
# private library folder.
helper="$(sed -n 's/^SORVIK_AUDIO_HELPER_INSTALL_DIR:STRING=//p' "$build/CMakeCache.txt")/sorvik-audio"
expected="$(sort <<EOF
bin/sorvik-downloader
bin/sorvik-get
$helper
share/applications/$id.desktop
share/doc/sorvik-downloader/changelog.gz
share/doc/sorvik-downloader/copyright
share/icons/hicolor/48x48/apps/$id.png
share/icons/hicolor/scalable/apps/$id.svg
share/man/man1/sorvik-downloader.1.gz
share/man/man1/sorvik-get.1.gz
share/metainfo/$id.metainfo.xml
EOF
)"
installed="$(cd "$staging" && find . -type f -printf '%P\n' | sort)"
if [[ $installed != "$expected" ]]; then
  fail "installed files differ from the expected ones:"
  diff <(echo "$expected") <(echo "$installed") >&2 || true
fi

[[ -x $staging/bin/sorvik-downloader ]] || fail "bin/sorvik-downloader is not executable"

# One helper for both programs: they sit in one folder and look for it at
# the same place relative to it (src/media/audio_helper.cpp); no shared
# object of the package's own.
[[ -x $staging/$helper ]] || fail "$helper is not executable"
[[ $(find "$staging" \( -name '*.so' -o -name '*.so.[0-9]*' \) | wc -l) == 0 ]] || fail "shared objects installed: $(find "$staging" \( -name '*.so' -o -name '*.so.[0-9]*' \))"
relative="$(realpath -m --relative-to=/bin "/$(dirname "$helper")")"
[[ $staging/bin/$relative/sorvik-audio -ef $staging/$helper ]] || fail "bin/$relative/sorvik-audio is not $helper"

desktop="$staging/share/applications/$id.desktop"
png="$staging/share/icons/hicolor/48x48/apps/$id.png"
svg="$staging/share/icons/hicolor/scalable/apps/$id.svg"
metainfo="$staging/share/metainfo/$id.metainfo.xml"

# The launcher starts the installed program with the address it is given
# (a play page opened with it, a link dropped on it) and names the installed icon.
if [[ -f $desktop ]]; then
  grep -qx "Exec=sorvik-downloader %u" "$desktop" || fail "$id.desktop: Exec is not sorvik-downloader %u"
  grep -qx "Icon=$id" "$desktop" || fail "$id.desktop: Icon is not $id"
fi

# A PNG signature, then the IHDR chunk with width and height 48 (big-endian).
if [[ -f $png ]]; then
  header="$(od -An -tx1 -N24 "$png" | tr -d ' \n')"
  [[ ${header:0:32} == 89504e470d0a1a0a0000000d49484452 ]] || fail "$id.png is not a PNG file"
  [[ ${header:32:16} == 0000003000000030 ]] || fail "$id.png is not 48x48"
fi
if [[ -f $svg ]]; then
  grep -q '<svg ' "$svg" || fail "$id.svg holds no <svg> element"
fi

if [[ -f $desktop ]]; then
  echo "desktop-file-validate $id.desktop:"
  report="$(desktop-file-validate "$desktop" 2>&1)" || fail "desktop-file-validate failed"
  [[ -n $report ]] && echo "$report"
  if grep -E ': (error|warning): ' <<<"$report" >/dev/null; then
    fail "desktop-file-validate reported errors or warnings"
  fi
fi

# --strict fails on anything above pedantic severity; --pedantic shows the rest.
if [[ -f $metainfo ]]; then
  echo "appstreamcli validate $id.metainfo.xml:"
  appstreamcli validate --no-net --strict --pedantic "$metainfo" ||
    fail "appstreamcli validate reported problems"
fi
echo "appstreamcli validate-tree (the installed tree):"
appstreamcli validate-tree --no-net --strict --pedantic "$staging" ||
  fail "appstreamcli validate-tree reported problems"

# The man pages name the audio helper where this install put it.
for page in sorvik-downloader sorvik-get; do
  manpage="$staging/share/man/man1/$page.1.gz"
  [[ -f $manpage ]] && { bash scripts/check-man-page.sh "$manpage" "$staging/$helper" || fail "the man page of $page"; }
done

if ((failed)); then
  echo "check-install: FAILED" >&2
  exit 1
fi
echo "check-install: all installed files present and valid"
