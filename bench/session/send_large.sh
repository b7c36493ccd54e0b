#!/usr/bin/env bash
# Streaming benchmark of the SMTP session (not a test): sends a message with a 1 MB and a
# 50 MB attachment through TPsSMTP to a loopback sink, and the same files with curl's SMTP
# MIME upload, and reports wall time and peak resident memory (/usr/bin/time -f '%e %M').
# Fails when the 50 MB send needs more than 8 MB (8192 KB) of memory above the 1 MB send.
#
# Usage: bench/session/send_large.sh [BUILD_DIR]   (default: build, with the benchmarks built)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=${1:-$root/build}
sender=$build/bench/session/postaci_send_large
sink=$build/bench/send/postaci_send_sink
for program in "$sender" "$sink"; do
  [ -x "$program" ] || { echo "missing $program: build the project with benchmarks first" >&2; exit 2; }
done

work=$(mktemp -d)
sink_pid=""
cleanup() {
  if [ -n "$sink_pid" ]; then kill "$sink_pid" 2>/dev/null || true; wait "$sink_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

head -c $((1024 * 1024)) /dev/urandom > "$work/file-1MB.bin"
head -c $((50 * 1024 * 1024)) /dev/urandom > "$work/file-50MB.bin"

"$sink" --lifetime 600 > "$work/port" 2> "$work/sink.log" &
sink_pid=$!
for _ in $(seq 100); do [ -s "$work/port" ] && break; sleep 0.1; done
port=$(head -1 "$work/port")
[ -n "$port" ] || { echo "the sink printed no port" >&2; exit 1; }

echo "sink alone (fed in 1 MB blocks): $("$sink" --self-test 200 2>&1 | sed 's/^sink: //')"
printf '%-8s %-6s %8s %12s   %s\n' sender size wall_s peak_KB "sink's view of the DATA phase"

measure() {  # measure NAME SIZE command...
  local name=$1 size=$2; shift 2
  local before; before=$(wc -l < "$work/sink.log")
  /usr/bin/time -f '%e %M' -o "$work/time" "$@" > /dev/null
  read -r wall peak < "$work/time"
  local sink_line; sink_line=$(tail -n +"$((before + 1))" "$work/sink.log" | head -1)
  printf '%-8s %-6s %8s %12s   %s\n' "$name" "$size" "$wall" "$peak" "${sink_line#sink: }"
  eval "peak_${name}_${size}=$peak"
}

for size in 1MB 50MB; do
  measure postaci "$size" "$sender" 127.0.0.1 "$port" "$work/file-$size.bin"
  measure curl "$size" curl -s "smtp://127.0.0.1:$port" --mail-from bench@example.com --mail-rcpt sink@example.com \
    -F "=@$work/file-$size.bin;type=application/octet-stream;encoder=base64" -H 'Subject: large attachment'
done

growth=$((peak_postaci_50MB - peak_postaci_1MB))
echo "postaci peak memory growth from 1 MB to 50 MB: $growth KB (limit 8192 KB)"
[ "$growth" -le 8192 ] || { echo "FAIL: the attachment is not streamed" >&2; exit 1; }
