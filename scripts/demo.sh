#!/usr/bin/env bash
# Builds and runs the demo: the local message server on a free port and the demo host
# against it; the server stops when the host quits.
#
# With a display the demo host opens its window. Without one (neither DISPLAY nor
# WAYLAND_DISPLAY set), with a DISPLAY that cannot be reached, or with --headless, it runs
# headless: it opens the message center, chooses a message, closes it, writes screenshots
# and exits 0 only if the load succeeded and the window showed messages.
#
# Arguments are passed to the demo host (see --help) once they are checked against its
# options; --scenario DIR goes to the message server as well.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${MC_BUILD_DIR:-$root/build}"
shots="${DEMO_SCREENSHOTS:-$PWD/demo-screenshots}"
jobs="${MC_JOBS:-$(nproc 2>/dev/null || echo 2)}"
server_start_timeout=30
server_bin="$build/tools/message-server/message-server"
host_bin="$build/demo/MessageCenterDemo.app/Contents/MacOS/demo-host"

# The demo host's options, as its --help lists them; a test keeps the file equal to it, so
# that the script can explain and check them before anything is built.
host_options="$root/tools/demo-host/options.txt"
usage_line="Usage: bash scripts/demo.sh [demo-host options]   (bash scripts/demo.sh --help lists them)"

usage() {
  cat <<USAGE
Usage: bash scripts/demo.sh [demo-host options]

Builds the plug-in, the local message server and the demo host, starts the server on a
free port of 127.0.0.1 and the demo host against it. Without a display, with a display
that cannot be reached, or with --headless, the host runs a scripted session and writes
screenshots.

  --headless        run headless whatever DISPLAY says
  --scenario DIR    serve this scenario folder and install its language files
                    (docs/scenario.md describes the format)

Environment:
  MC_BUILD_DIR      build folder (default: <repo>/build)
  MC_JOBS           parallel build jobs (default: the number of processors)
  MC_SERVER_ARGS    extra message-server flags, e.g. "--slow list=3000" or "--fail bind"
  DEMO_SCREENSHOTS  headless screenshot folder (default: ./demo-screenshots)

The demo host's options:

USAGE
  sed 1d "$host_options"
}

refuse() {
  echo "demo: $1" >&2
  echo "$usage_line" >&2
  exit 2
}

# "--name" for each option of the demo host, "--name=" for one that takes a value.
known_options=" $(sed -nE 's/^  (-h, )?(--[a-z0-9-]+)( <[^>]*>)?.*/\2\3/p' "$host_options" | sed -E 's/ <.*>$/=/' | tr '\n' ' ')"
takes_value() { [[ "$known_options" == *" $1= "* ]]; }
is_flag() { [[ "$known_options" == *" $1 "* ]]; }

# Every argument is checked before anything is installed or built.
headless=""
headless_why=""
scenario_args=()
args=("$@")
for ((i = 0; i < ${#args[@]}; i++)); do
  arg="${args[i]}"
  case "$arg" in
    -h|--help|-help) usage; exit 0 ;;
    --check-display) refuse "--check-display is the demo host's own check; run the demo without it" ;;
    --*=*)
      name="${arg%%=*}"
      value="${arg#*=}"
      if is_flag "$name"; then
        refuse "$name takes no value"
      elif ! takes_value "$name"; then
        refuse "unknown option $name"
      fi
      ;;
    --*)
      name="$arg"
      if is_flag "$name"; then
        [ "$name" = --headless ] && headless=1
        continue
      fi
      takes_value "$name" || refuse "unknown option $name"
      if ((i + 1 >= ${#args[@]})) || [[ "${args[i + 1]}" == --* ]]; then
        refuse "$name needs a value"
      fi
      i=$((i + 1))
      value="${args[i]}"
      ;;
    -*) refuse "unknown option $arg" ;;
    *) refuse "unexpected argument '$arg'" ;;
  esac
  if [ "$name" = --scenario ]; then
    [ -d "$value" ] || refuse "--scenario $value is not a folder"
    scenario_args=(--scenario "$value")
  fi
done
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  headless=1
fi

bash "$root/scripts/install-deps.sh"

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build"
fi
# mc_kit too, so that `cmake --install "$build"` works after the demo.
cmake --build "$build" --target message-server demo-host mc_kit -j "$jobs"

# Qt aborts when DISPLAY names a display that is gone: run headless instead.
if [ -z "$headless" ] && [ -z "${QT_QPA_PLATFORM:-}" ] && [ -n "${DISPLAY:-}" ] \
   && ! reason="$("$host_bin" --check-display 2>&1)"; then
  headless=1
  headless_why=" instead: ${reason#demo-host: }"
fi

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
"$server_bin" --port 0 --port-file "$run_dir/port" "${scenario_args[@]}" ${MC_SERVER_ARGS:-} >"$server_log" 2>&1 &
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
if [ -n "$headless" ]; then
  mkdir -p "$shots"
  shots="$(cd "$shots" && pwd)"
  host_args+=(--headless --screenshots "$shots")
  echo "demo: running headless${headless_why}"
fi

set +e
"$host_bin" "${host_args[@]}" "$@"
status=$?
set -e

if [ -n "$headless" ]; then
  if [ "$status" -eq 0 ]; then
    echo "demo: the message center loaded and showed messages; screenshots in $shots:"
  else
    echo "demo: the headless run failed (exit $status); screenshots so far in $shots:" >&2
  fi
  ls -1 "$shots" 2>/dev/null | sed 's/^/  /'
fi
exit "$status"
