#!/usr/bin/env bash
# Window send benchmark (not a test): one message with a random attachment (200 MiB by
# default) sent to the loopback sink of send.sh through the Qt window's path (offscreen:
# app_window_send_driver types the fields, clicks "Mail Gönder", answers "Evet"; the send
# runs on the worker with its status lines and progress handed to the window's thread)
# and by postaci-send, interleaved, REPEATS times each. Reported as medians: the window's
# send from "Evet" to its end (postaci-send --yes asks nothing), the window driver's whole run (Qt's start included) and
# postaci-send's whole run, with the ratio window send / postaci-send. Fails when that ratio
# is above 1.1 or a send fails.
#
# Usage: bench/send/window_send.sh [BUILD_DIR]   (default: build, with the GUI, tests and
# benchmarks built). Environment: REPEATS (default 7), SIZE in MiB (default 200), TMPDIR.
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build=$(cd "${1:-$bench_root/build}" && pwd)
repeats=${REPEATS:-7}
size=${SIZE:-200}
sender=$build/app/postaci-send
window=$build/app/tests/app_window_send_driver
sink=$build/bench/send/postaci_send_sink
bench_start "$build" postaci-window-bench "$sender" "$window" "$sink"
bench_serve sink "$sink"
port=$port_sink

file=$work/file-$size.bin
head -c $((size * 1024 * 1024)) /dev/urandom > "$file"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) CPUs)"

for _ in $(seq "$repeats"); do
  start=$EPOCHREALTIME
  env "HOME=$work/home" "$sender" --host 127.0.0.1 --port "$port" --from bench@example.com --to sink@example.com \
    --subject 'large attachment' --body 'The attached file.' --attach "$file" --yes > "$work/out" 2> "$work/err" ||
    { echo "postaci-send failed:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  end=$EPOCHREALTIME
  "$python" -c "print('console', $end - $start)" >> "$work/results.txt"

  start=$EPOCHREALTIME
  env "HOME=$work/home" QT_QPA_PLATFORM=offscreen "$window" --port "$port" 127.0.0.1 bench@example.com \
    sink@example.com 'large attachment' 'The attached file.' "$file" '' > "$work/out" 2> "$work/err" ||
    { echo "the window's send failed:" >&2; cat "$work/out" "$work/err" >&2; exit 1; }
  end=$EPOCHREALTIME
  "$python" -c "print('window-run', $end - $start)" >> "$work/results.txt"
  sed -n 's/^send-seconds: /window-send /p' "$work/err" >> "$work/results.txt"
done
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"

"$python" - "$work/results.txt" "$size" "$repeats" <<'PY'
import statistics, sys
rows = [line.split() for line in open(sys.argv[1]).read().splitlines()]
def med(name):
    values = [float(v) for n, v in rows if n == name]
    if len(values) != int(sys.argv[3]):
        sys.exit(f'{name}: {len(values)} measurements')
    return statistics.median(values)
console, run, send = med('console'), med('window-run'), med('window-send')
print()
print('| size | postaci-send wall | window send (Evet to end) | window driver wall | window send / postaci-send |')
print('|---|---|---|---|---|')
print(f'| {sys.argv[2]} MiB | {console:.3f} s | {send:.3f} s | {run:.3f} s | {send / console:.2f} |')
if send / console > 1.1:
    sys.exit(f'the window send takes {send / console:.2f} x postaci-send (target: at most 1.1)')
PY
