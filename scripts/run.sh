#!/usr/bin/env bash
# Builds WinQor and starts the desktop program; arguments are passed on to it.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build/release -j "$(nproc)"
if [ -x build/release/ui/winqor ]; then
  exec build/release/ui/winqor "$@"
elif [ -x build/release/cli/qor ]; then
  exec build/release/cli/qor "$@"
else
  echo "Built: $(ls build/release/codec/*.a)"
fi
