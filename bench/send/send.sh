#!/usr/bin/env bash
# Send benchmark (not a test): one message with a random 1, 10, 50 and 200 MiB attachment sent
# to a loopback SMTP sink by postaci-send, by curl building the same MIME message itself
# (curl -F ... encoder=base64), and by curl uploading a pre-built message of the same size
# (curl -T: the transport alone). Each send is repeated REPEATS times, interleaved; the
# medians of wall time and peak resident memory (/usr/bin/time -f '%e %M', wall time taken
# to the microsecond around it) are reported with the ratios Postaci / curl. Once per size
# the sink saves Postaci's message and python3's email package checks that the attachment
# decodes to the file's bytes; that message is what curl -T uploads. Last, the "MIME"
# attachment encoder alone (Google Benchmark) is compared with `base64 -w 76` on the largest
# file. The run fails when a check or a target does not hold: at every size Postaci's wall
# time at most 1.0 x curl -T, from 50 MiB on at most 0.7 x curl -T, peak resident memory
# at most 8 MB; 10 MiB and more at most 0.5 x curl -F, 1 MiB at most 1.0 x curl -F; the
# encoder at least as fast as base64 -w 76. The load average of the machine is printed at
# the start and the end: the times are only worth comparing on a quiet machine.
#
# Usage: bench/send/send.sh [BUILD_DIR]   (default: build, with the benchmarks built)
# Environment: REPEATS (default 7), SIZES in MiB (default "1 10 50 200"), TMPDIR (where the
# files and postaci-send's staging folder $HOME/dokumler go; default /tmp), POSTACI_SEND
# (another postaci-send to measure, e.g. an older build; default BUILD_DIR/app/postaci-send).
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build=$(cd "${1:-$bench_root/build}" && pwd)
repeats=${REPEATS:-7}
sizes=${SIZES:-"1 10 50 200"}
sender=${POSTACI_SEND:-$build/app/postaci-send}
sink=$build/bench/send/postaci_send_sink
encoder_bench=$build/bench/send/postaci_base64_bench
for tool in curl /usr/bin/time "$python" base64; do
  command -v "$tool" > /dev/null || { echo "missing $tool" >&2; exit 2; }
done
bench_start "$build" postaci-send-bench "$sender" "$sink" "$encoder_bench"

# The three senders as commands (for /usr/bin/time): NAME PORT FILE sets the array cmd.
postaci_cmd() {
  cmd=(env "HOME=$work/home" "$sender" --host 127.0.0.1 --port "$1" --from bench@example.com
       --to sink@example.com --subject 'large attachment' --body 'The attached file.' --attach "$2" --yes)
}
curl_mime_cmd() {
  cmd=(curl -sS "smtp://127.0.0.1:$1" --mail-from bench@example.com --mail-rcpt sink@example.com
       -F "=@$2;type=application/octet-stream;encoder=base64" -H 'Subject: large attachment')
}
curl_upload_cmd() {  # FILE: a complete message
  cmd=(curl -sS "smtp://127.0.0.1:$1" --mail-from bench@example.com --mail-rcpt sink@example.com -T "$2")
}

# measure SENDER SIZE: one timed send of cmd; appends a row to results.tsv.
measure() {
  local name=$1 size=$2
  local log_lines; log_lines=$(wc -l < "$work/fast.log")
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%e %M %U %S' -o "$work/time" "${cmd[@]}" > "$work/out" 2> "$work/err" ||
    { echo "$name failed on $size MiB:" >&2; cat "$work/out" "$work/err" "$work/time" >&2; exit 1; }
  local end=$EPOCHREALTIME
  local wall peak user sys
  read -r _ peak user sys < "$work/time"
  wall=$("$python" -c "print(f'{$end - $start:.4f}')")
  # The sink's line for this message: its DATA rate and its busy share.
  local sink_line rate busy
  sink_line=$(tail -n +"$((log_lines + 1))" "$work/fast.log" | head -1)
  rate=$(sed -n 's/.*s (\([0-9]*\) MB\/s).*/\1/p' <<< "$sink_line")
  busy=$(sed -n 's/.*sink busy \([0-9]*\)%.*/\1/p' <<< "$sink_line")
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$name" "$size" "$wall" "$peak" "$("$python" -c "print($user + $sys)")" \
    "${rate:-?}" "${busy:-?}" >> "$work/results.tsv"
}

bench_serve fast "$sink"
bench_serve check "$sink" --save "$work/received.eml"
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) CPUs)"
echo "sink alone, fed 1 GB over loopback in 1 MiB writes: $("$sink" --self-test 1000 2>&1 | sed 's/^sink: //')"

for size in $sizes; do
  file=$work/file-$size.bin
  head -c $((size * 1024 * 1024)) /dev/urandom > "$file"
  # Check run: the attachment as the sink received it decodes to the file's bytes.
  postaci_cmd "$port_check" "$file"
  "${cmd[@]}" > /dev/null
  "$python" - "$work/received.eml" "$file" <<'EOF'
import email, email.policy, sys
text, original = open(sys.argv[1], 'rb').read(), open(sys.argv[2], 'rb').read()
lines = text.split(b'\r\n')
# The DATA text is dot-stuffed (RFC 5321 section 4.5.2).
message = email.message_from_bytes(b'\r\n'.join(l[1:] if l.startswith(b'.') else l for l in lines),
                                   policy=email.policy.default)
parts = [p for p in message.iter_attachments()]
assert len(parts) == 1, f'{len(parts)} attachments'
assert parts[0].get_content_type() == 'application/octet-stream'
assert parts[0].get_payload(decode=True) == original, 'the decoded attachment differs from the file'
# The attachment's lines: from the empty line after its part headers to the next empty line.
start = lines.index(b'', next(i for i, l in enumerate(lines) if l.startswith(b'        filename='))) + 1
body = lines[start:lines.index(b'', start)]
assert len(body) == (len(original) + 56) // 57, f'{len(body)} Base64 lines'
assert all(len(l) == 76 for l in body[:-1]) and len(body[-1]) <= 76, 'a full Base64 line is not 76 characters'
EOF
  echo "check: Postaci's $size MiB attachment arrived intact ($(wc -c < "$work/received.eml") bytes of DATA)"
  cp "$work/received.eml" "$work/message-$size.eml"
  for _ in $(seq "$repeats"); do
    postaci_cmd "$port_fast" "$file" && measure postaci "$size"
    curl_mime_cmd "$port_fast" "$file" && measure curl-F "$size"
    curl_upload_cmd "$port_fast" "$work/message-$size.eml" && measure curl-T "$size"
  done
done

# The attachment encoder alone against base64 -w 76, on the largest file.
largest=$(echo "$sizes" | tr ' ' '\n' | sort -n | tail -1)
POSTACI_BENCH_FILE=$work/file-$largest.bin "$encoder_bench" --benchmark_format=json > "$work/encoder.json" 2> /dev/null
for _ in $(seq "$repeats"); do
  start=$EPOCHREALTIME
  base64 -w 76 "$work/file-$largest.bin" > /dev/null
  end=$EPOCHREALTIME
  "$python" -c "print($end - $start)" >> "$work/base64.txt"
done

echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
"$python" - "$work/results.tsv" "$work/encoder.json" "$work/base64.txt" "$largest" <<'EOF'
import json, statistics, sys
rows = [line.split('\t') for line in open(sys.argv[1]).read().splitlines()]
senders = ['postaci', 'curl-F', 'curl-T']
sizes = sorted({int(r[1]) for r in rows})
def med(sender, size, column):
    values = [float(r[column]) for r in rows if r[0] == sender and int(r[1]) == size and r[column] != '?']
    return statistics.median(values) if values else float('nan')
failures = []
print()
print('| size | postaci wall | curl -F wall | curl -T wall | postaci / curl -F | postaci / curl -T '
      '| postaci RSS | curl -F RSS | curl -T RSS |')
print('|---' * 9 + '|')
for size in sizes:
    wall = {s: med(s, size, 2) for s in senders}
    rss = {s: med(s, size, 3) / 1024 for s in senders}
    to_f, to_t = wall['postaci'] / wall['curl-F'], wall['postaci'] / wall['curl-T']
    print(f"| {size} MiB | {wall['postaci']:.3f} s | {wall['curl-F']:.3f} s | {wall['curl-T']:.3f} s "
          f"| {to_f:.2f} | {to_t:.2f} | {rss['postaci']:.1f} MB | {rss['curl-F']:.1f} MB | {rss['curl-T']:.1f} MB |")
    limit_f = 0.5 if size >= 10 else 1.0
    limit_t = 0.7 if size >= 50 else 1.0
    if to_f > limit_f: failures.append(f'{size} MiB: postaci / curl -F = {to_f:.2f} > {limit_f}')
    if to_t > limit_t: failures.append(f'{size} MiB: postaci / curl -T = {to_t:.2f} > {limit_t}')
    if rss['postaci'] > 8: failures.append(f"{size} MiB: postaci peak RSS {rss['postaci']:.1f} MB > 8 MB")
print()
print("The sink's view (medians): DATA rate / sink's CPU share of the DATA phase; sender's CPU time (user + sys)")
print('| size | ' + ' | '.join(senders) + ' |')
print('|---' * 4 + '|')
for size in sizes:
    print(f'| {size} MiB | ' + ' | '.join(f'{med(s, size, 5):.0f} MB/s, {med(s, size, 6):.0f} %, {med(s, size, 4):.2f} s'
                                      for s in senders) + ' |')
bench = next(b for b in json.load(open(sys.argv[2]))['benchmarks'] if b['name'].startswith('BM_MimeAttachmentFromFile'))
ours = bench['bytes_per_second'] / 1e6
size_bytes = int(sys.argv[4]) * 1024 * 1024
theirs = size_bytes / statistics.median(float(x) for x in open(sys.argv[3]).read().split()) / 1e6
print()
print(f'| {sys.argv[4]} MiB file to Base64 lines | MB/s |')
print('|---|---|')
print(f"| Postaci \"MIME\" attachment encoder (Google Benchmark, peak RSS {bench['max_rss_MB']:.1f} MB) | {ours:.0f} |")
print(f'| base64 -w 76 (median wall of the whole command) | {theirs:.0f} |')
print(f'| ratio Postaci / base64 | {ours / theirs:.2f} |')
if ours < theirs: failures.append(f'Base64: {ours:.0f} MB/s < base64 -w 76 {theirs:.0f} MB/s')
print()
for failure in failures: print('TARGET MISSED:', failure)
if failures: sys.exit(1)
print('all targets met')
EOF
