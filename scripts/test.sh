#!/usr/bin/env bash
# Installs what is missing, configures and builds, then runs the whole test suite.
#   MC_SANITIZE=address bash scripts/test.sh   AddressSanitizer + UndefinedBehaviorSanitizer build
#   MC_SANITIZE=thread  bash scripts/test.sh   ThreadSanitizer build
# Extra arguments go to ctest (for example -R tst_load).
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

sanitize=${MC_SANITIZE:-}
build=${MC_BUILD_DIR:-build${sanitize:+-$sanitize}}
jobs=${MC_JOBS:-$(nproc 2>/dev/null || echo 2)}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMC_SANITIZE="$sanitize"
fi
cmake --build "$build" -j "$jobs"

cd "$build"
QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j "$jobs" "$@"
