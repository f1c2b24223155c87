#!/usr/bin/env bash
# Installs the dependencies, builds everything and runs every check:
# the tree's formatting, the test suite, a staged install (its files, the
# desktop files and the man pages), the Debian package (lintian, its man
# pages, its sorvik-get run from the unpacked package), the same tests again
# under AddressSanitizer and UndefinedBehaviorSanitizer, and a short fuzz run
# of every fuzz target (SORVIK_FUZZ_SECONDS per target, 60 by default).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

step() { printf '\n== %s ==\n' "$*"; }

step "formatting"
bash scripts/check-format.sh

step "build and test"
cmake -S . -B build -G Ninja -DSORVIK_WERROR=ON
cmake --build build
ctest --test-dir build --output-on-failure -j "$(nproc)"

step "install into a staging folder and validate the desktop files"
bash scripts/check-install.sh build

step "build the Debian package, check it with lintian, run sorvik-get from it unpacked"
bash scripts/check-package.sh build

step "tests under AddressSanitizer and UndefinedBehaviorSanitizer"
bash scripts/sanitize.sh

step "fuzzing"
bash scripts/fuzz.sh "${SORVIK_FUZZ_SECONDS:-60}"
