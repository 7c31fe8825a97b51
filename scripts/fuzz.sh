#!/usr/bin/env bash
# Builds the fuzz targets (fuzz/, clang with libFuzzer, ASan and UBSan) and runs each
# for a bounded time, starting from its committed seeds in fuzz/corpus/<target>.
#
#   bash scripts/fuzz.sh                       # 60 s per target
#   FUZZ_SECONDS=600 bash scripts/fuzz.sh      # longer, by hand
#   FUZZ_TARGETS="fuzz_state_file" bash scripts/fuzz.sh
#
# FUZZ_JOBS targets run at once (default: the number of cores). New corpus entries go to
# <build>/corpus/<target>, the crashing input of the last run to <build>/artifacts/<target>
# (libFuzzer stops at the first), the output to <build>/logs/<target>.log. Exits non-zero
# when any target crashed.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-$(nproc)}
all_targets=(fuzz_message_list fuzz_fetch_by_id fuzz_bind_reply fuzz_state_file fuzz_language_file fuzz_tip_bubble
             fuzz_url_config fuzz_request_headers fuzz_update_check fuzz_package_install fuzz_streamed_reply fuzz_http_reply
             fuzz_pictures)
read -r -a targets <<< "${FUZZ_TARGETS:-${all_targets[*]}}"

bash "$root/scripts/install-deps.sh" --fuzz
cmake -S "$root/fuzz" -B "$build" -DCMAKE_CXX_COMPILER=clang++ >/dev/null
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >"$build/build.log" 2>&1 || {
  tail -n 50 "$build/build.log"
  echo "fuzz: build failed (full output in $build/build.log)" >&2
  exit 1
}

# The dictionary of each target's input format.
dictionary_of() {
  case $1 in
    fuzz_state_file|fuzz_language_file|fuzz_url_config|fuzz_request_headers) echo "$root/fuzz/dict/ini.dict" ;;
    fuzz_package_install) echo "" ;;
    fuzz_pictures) echo "$root/fuzz/dict/picture.dict" ;;
    *) echo "$root/fuzz/dict/json.dict" ;;
  esac
}

run_target() {
  local target=$1 corpus=$build/corpus/$1 artifacts=$build/artifacts/$1/ log=$build/logs/$1.log
  local dict
  dict=$(dictionary_of "$target")
  rm -rf "$artifacts"
  mkdir -p "$corpus" "$artifacts" "$build/logs"
  # A leak, a sanitizer report, a time-out of one input or an out-of-memory all end the run.
  ( cd "$build/targets/$target" &&
    UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    "./MacOS/$target" -max_total_time="$seconds" -timeout=60 -rss_limit_mb=4096 -max_len=65536 \
      -print_final_stats=1 -artifact_prefix="$artifacts" ${dict:+-dict="$dict"} \
      "$corpus" "$root/fuzz/corpus/$target" ) >"$log" 2>&1
}
export -f run_target dictionary_of
export build seconds root

status=0
printf '%s\n' "${targets[@]}" | xargs -P "$jobs" -I{} bash -c 'run_target {} || true'

printf '\n%-22s %12s %8s %8s\n' target executions corpus crashes
passed=0 failed=0
for target in "${targets[@]}"; do
  log=$build/logs/$target.log
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  corpus=$(grep -o 'corp: [0-9]*' "$log" | tail -n 1 | cut -d' ' -f2)
  crashes=$(find "$build/artifacts/$target" -type f \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' -o -name 'oom-*' \) 2>/dev/null | wc -l)
  printf '%-22s %12s %8s %8s\n' "$target" "${execs:-?}" "${corpus:-?}" "$crashes"
  if [ -n "$execs" ] && [ "$crashes" -eq 0 ] && ! grep -q '^==[0-9]*==ERROR\|^SUMMARY: ' "$log"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    status=1
    echo "  see $log" >&2
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
