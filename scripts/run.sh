#!/usr/bin/env bash
# Installs the dependencies, builds the program and opens its window.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
cmake -S . -B build -G Ninja
cmake --build build --target sorvik-downloader
exec ./build/src/sorvik-downloader
