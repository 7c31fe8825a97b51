#!/usr/bin/env bash
# Static checks over src/: clang-tidy with the checks chosen in .clang-tidy, on the
# compile commands of a normal build, cppcheck, and the syntax check of the macOS-only
# Objective-C++ files (scripts/check-objc.sh). All must end clean; what the first two may
# not report is listed, one reason a line, in .clang-tidy and scripts/cppcheck-suppressions.txt.
#
#   bash scripts/static-checks.sh                  # normal build in build-static
#   STATIC_BUILD_DIR=build bash scripts/static-checks.sh
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${STATIC_BUILD_DIR:-$root/build-static}
jobs=$(nproc)
cd "$root"

bash scripts/install-deps.sh --fuzz
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug >/dev/null
# The configured headers exist after the configure step; moc's are made here.
cmake --build "$build" --target mccore_autogen >/dev/null

status=0
echo "static-checks: clang-tidy over src/"
if run-clang-tidy -p "$build" -quiet -j "$jobs" -header-filter="^$root/src/" "^$root/src/.*\.(cpp|mm)\$" \
     >"$build/clang-tidy.log" 2>&1; then
  echo "static-checks: clang-tidy clean"
else
  sed 's/\x1b\[[0-9;]*m//g' "$build/clang-tidy.log" | grep -E '(warning|error):' | sort -u >&2 || true
  echo "static-checks: clang-tidy found problems (full output in $build/clang-tidy.log)" >&2
  status=1
fi

echo "static-checks: cppcheck over src/"
if cppcheck --enable=warning,performance,portability --std=c++17 --library=qt -D__linux__ \
     -I src -I "$build/generated" --inline-suppr --quiet -j "$jobs" \
     --suppressions-list=scripts/cppcheck-suppressions.txt --error-exitcode=1 \
     --template='{file}:{line}: {severity} [{id}] {message}' src/; then
  echo "static-checks: cppcheck clean"
else
  echo "static-checks: cppcheck found problems" >&2
  status=1
fi
echo "static-checks: Objective-C++ syntax check of src/**/*.mm against GNUstep"
if bash scripts/check-objc.sh "$build" && bash scripts/check-objc.sh "$build" --self-test; then
  echo "static-checks: Objective-C++ check clean"
else
  echo "static-checks: Objective-C++ check found problems" >&2
  status=1
fi
echo "static-checks: include direction (each folder includes only the folders below it)"
# Layers, lowest first; a folder includes its own files and those of lower layers only.
declare -A layer=([config]=0 [platform]=0 [analytics]=0 [server]=1 [messages]=2 [update]=3 [ui]=3 [plugin]=4)
upward=""
while IFS= read -r hit; do
  from=${hit#src/}; from=${from%%/*}
  to=${hit#*#include \"}; to=${to%%/*}
  [ -n "${layer[$to]+x}" ] && [ -n "${layer[$from]+x}" ] || continue
  if [ "$from" != "$to" ] && [ "${layer[$to]}" -ge "${layer[$from]}" ]; then
    upward+="$hit"$'\n'
  fi
done < <(grep -rnE '#include "[a-z]+/' src --include='*.h' --include='*.cpp' --include='*.mm' --include='*.in')
if [ -n "$upward" ]; then
  printf '%s' "$upward" >&2
  echo "static-checks: includes that run up or across the layers" >&2
  status=1
else
  echo "static-checks: include direction clean"
fi
echo "static-checks: worker threads (CWorkerThread only)"
if others=$(grep -rnE 'std::thread|QThread::create|QThreadPool|QtConcurrent|public QThread\b' src --include='*.h' --include='*.cpp' --include='*.mm' \
     | grep -v '^src/platform/CWorkerThread.h:' | grep -v '^[^:]*:[0-9]*: *//'); then
  printf '%s\n' "$others" >&2
  echo "static-checks: threads started other than through CWorkerThread" >&2
  status=1
else
  echo "static-checks: worker threads clean"
fi
exit $status
