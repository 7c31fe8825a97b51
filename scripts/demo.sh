#!/usr/bin/env bash
# Builds and runs the demo: the local message server on a free port and the demo host
# against it; the server stops when the host quits.
#
# With a display the demo host opens its window. Without one (neither DISPLAY nor
# WAYLAND_DISPLAY set) it runs headless: it opens the message center, chooses a
# message, closes it, writes screenshots and exits 0 only if the load succeeded and
# the window showed messages.
#
# Arguments are passed to the demo host (see: demo-host --help), for example
#   scripts/demo.sh --language Arabic --signed-in
# Environment:
#   MC_BUILD_DIR      build folder (default: <repo>/build)
#   MC_SERVER_ARGS    extra message-server flags, e.g. "--slow list=3000" or "--fail bind"
#   DEMO_SCREENSHOTS  headless screenshot folder (default: ./demo-screenshots)
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MC_BUILD_DIR:-$root/build}"
shots="${DEMO_SCREENSHOTS:-$PWD/demo-screenshots}"
server_start_timeout=30

bash "$root/scripts/install-deps.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build"
fi
cmake --build "$build" --target message-server demo-host -j "$(nproc)"

server_bin="$build/tools/message-server/message-server"
host_bin="$build/demo/MessageCenterDemo.app/Contents/MacOS/demo-host"
run_dir="$(mktemp -d)"
server_log="$build/demo-server.log"
server_pid=""

stop_server() {
  if [ -n "$server_pid" ] && kill -0 "$server_pid" 2>/dev/null; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$run_dir"
}
trap stop_server EXIT
trap 'exit 130' INT TERM

# shellcheck disable=SC2086 # MC_SERVER_ARGS holds several flags on purpose
"$server_bin" --port 0 --port-file "$run_dir/port" ${MC_SERVER_ARGS:-} >"$server_log" 2>&1 &
server_pid=$!

for _ in $(seq $((server_start_timeout * 10))); do
  [ -s "$run_dir/port" ] && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "demo: the message server did not start; its log:" >&2
    cat "$server_log" >&2
    exit 1
  fi
  sleep 0.1
done
if [ ! -s "$run_dir/port" ]; then
  echo "demo: the message server did not report its port within ${server_start_timeout}s" >&2
  exit 1
fi
server_url="http://127.0.0.1:$(cat "$run_dir/port")"
echo "demo: message server on $server_url (log: $server_log)"

host_args=(--server "$server_url")
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM=offscreen
  mkdir -p "$shots"
  shots="$(cd "$shots" && pwd)"
  host_args+=(--script open-choose-close --screenshots "$shots")
  echo "demo: no display, running headless"
fi

set +e
"$host_bin" "${host_args[@]}" "$@"
status=$?
set -e

if [ "${QT_QPA_PLATFORM:-}" = offscreen ]; then
  if [ "$status" -eq 0 ]; then
    echo "demo: the message center loaded and showed messages; screenshots in $shots:"
  else
    echo "demo: the headless run failed (exit $status); screenshots so far in $shots:" >&2
  fi
  ls -1 "$shots" 2>/dev/null | sed 's/^/  /'
fi
exit "$status"
