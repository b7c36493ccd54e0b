#!/usr/bin/env bash
# The TLS row of the send benchmark (not a test): one message with a random 50 MiB
# attachment sent over STARTTLS to a loopback TLS sink (postaci_tls_sink, certificates made
# by smtp/tests/make_test_certificates.sh) by postaci-send --security starttls, beside
# curl -T --ssl-reqd uploading the same message (the one Postaci sent, saved by a check
# sink whose attachment python3's email package checks against the file). Each send runs
# REPEATS times, interleaved; the medians of wall time and peak resident memory are
# reported. Target: Postaci at most 1.5 x curl; the run fails when it or the check misses.
#
# Usage: bench/send/send_tls.sh [BUILD_DIR]   (default: build, with the benchmarks built)
# Environment: REPEATS (default 5), SIZE in MiB (default 50), TMPDIR (default /tmp).
set -euo pipefail
source "$(dirname "$0")/bench_common.sh"
build=$(cd "${1:-$bench_root/build}" && pwd)
repeats=${REPEATS:-5}
size=${SIZE:-50}
sender=$build/app/postaci-send
sink=$build/bench/send/postaci_tls_sink
bench_start "$build" postaci-send-tls-bench "$sender" "$sink"
mkdir "$work/certificates"
sh "$bench_root/smtp/tests/make_test_certificates.sh" "$work/certificates" > /dev/null
ca=$work/certificates/ca.pem

tls_sink=("$sink" --cert "$work/certificates/good.pem" --key "$work/certificates/good.key")
bench_serve fast "${tls_sink[@]}"
bench_serve check "${tls_sink[@]}" --save "$work/received.eml"
fast=$port_fast

# The two senders as commands (for /usr/bin/time): each sets the array cmd.
postaci_cmd() {  # PORT FILE
  cmd=(env "HOME=$work/home" "$sender" --host localhost --port "$1" --security starttls --cafile "$ca"
       --from bench@example.com --to sink@example.com --subject 'large attachment' --body 'The attached file.'
       --attach "$2" --yes)
}
curl_tls_cmd() {  # PORT MESSAGE
  cmd=(curl -sS --ssl-reqd --cacert "$ca" --resolve "localhost:$1:127.0.0.1" "smtp://localhost:$1"
       --mail-from bench@example.com
       --mail-rcpt sink@example.com -T "$2")
}

file=$work/file.bin
head -c $((size * 1024 * 1024)) /dev/urandom > "$file"
postaci_cmd "$port_check" "$file"
"${cmd[@]}" > "$work/check.out"
grep -q '^Status: TLS 1\.[23] with localhost\.$' "$work/check.out" || { cat "$work/check.out" >&2; exit 1; }
"$python" - "$work/received.eml" "$file" <<'PY'
import email, email.policy, sys
lines = open(sys.argv[1], 'rb').read().split(b'\r\n')
message = email.message_from_bytes(b'\r\n'.join(l[1:] if l.startswith(b'.') else l for l in lines),
                                   policy=email.policy.default)
parts = list(message.iter_attachments())
assert len(parts) == 1 and parts[0].get_payload(decode=True) == open(sys.argv[2], 'rb').read(), 'attachment differs'
PY
echo "check: Postaci's $size MiB attachment arrived intact over STARTTLS ($(wc -c < "$work/received.eml") bytes of DATA)"
cp "$work/received.eml" "$work/message.eml"

: > "$work/results.tsv"
timed() {  # timed NAME: one run of cmd; a row "NAME wall peak-KB sink-line" in results.tsv
  local name=$1
  local lines; lines=$(wc -l < "$work/fast.log")
  local start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/rss" "${cmd[@]}" > "$work/out" 2>&1 || { echo "$name failed:" >&2; cat "$work/out" >&2; exit 1; }
  local end=$EPOCHREALTIME
  printf '%s\t%s\t%s\t%s\n' "$name" "$("$python" -c "print($end - $start)")" "$(tail -1 "$work/rss")" \
    "$(tail -n +"$((lines + 1))" "$work/fast.log" | head -1)" >> "$work/results.tsv"
}
for _ in $(seq "$repeats"); do
  postaci_cmd "$fast" "$file" && timed postaci
  curl_tls_cmd "$fast" "$work/message.eml" && timed curl
done

"$python" - "$work/results.tsv" "$size" <<'PY'
import re, statistics, sys
rows = [line.split('\t') for line in open(sys.argv[1]).read().splitlines()]
def med(name, column):
    return statistics.median(float(r[column]) for r in rows if r[0] == name)
def sink(name):
    rates = [re.search(r'\((\d+) MB/s\), sink busy (\d+)%', r[3]) for r in rows if r[0] == name]
    return statistics.median(int(m[1]) for m in rates if m), statistics.median(int(m[2]) for m in rates if m)
ratio = med('postaci', 1) / med('curl', 1)
print()
print('| size, STARTTLS | postaci wall | curl -T --ssl-reqd wall | postaci / curl | postaci RSS | curl RSS '
      '| sink: postaci | sink: curl |')
print('|---' * 8 + '|')
(pr, pb), (cr, cb) = sink('postaci'), sink('curl')
print(f"| {sys.argv[2]} MiB | {med('postaci', 1):.3f} s | {med('curl', 1):.3f} s | {ratio:.2f} "
      f"| {med('postaci', 2) / 1024:.1f} MB | {med('curl', 2) / 1024:.1f} MB "
      f"| {pr} MB/s, busy {pb} % | {cr} MB/s, busy {cb} % |")
print()
if ratio > 1.5:
    print(f'TARGET MISSED: postaci / curl -T --ssl-reqd = {ratio:.2f} > 1.5')
    sys.exit(1)
print('target met: postaci at most 1.5 x curl -T --ssl-reqd')
PY
