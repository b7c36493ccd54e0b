# Sourced by the send benchmarks: the build folder, a work folder that goes with every server
# the benchmark started on every way out, and loopback servers started in the background.
bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
python=/usr/bin/python3
bench_pids=()

bench_finish() {
  for pid in "${bench_pids[@]}"; do kill "$pid" 2> /dev/null || true; wait "$pid" 2> /dev/null || true; done
  rm -rf "$work"
}

# bench_start BUILD_DIR WORK_NAME PROGRAM...: sets build (BUILD_DIR, or the root's build when
# empty) and work, a fresh folder in TMPDIR (default /tmp) with home/ for the senders' $HOME
# (their staging folder $HOME/dokumler); exits 2 when a PROGRAM is not built.
bench_start() {
  build=$(cd "${1:-$bench_root/build}" && pwd)
  local name=$2 program
  shift 2
  for program in "$@"; do
    [ -x "$program" ] || { echo "missing $program: build the project with the benchmarks (see docs/benchmarks.md)" >&2; exit 2; }
  done
  work=$(mktemp -d "${TMPDIR:-/tmp}/$name.XXXXXX")
  trap bench_finish EXIT
  mkdir "$work/home"
}

# bench_serve NAME COMMAND...: runs a server that prints its port first; its output goes to
# $work/NAME.port, its log to $work/NAME.log; sets port_NAME once the port is printed.
bench_serve() {
  local name=$1
  shift
  "$@" > "$work/$name.port" 2> "$work/$name.log" &
  bench_pids+=($!)
  for _ in $(seq 100); do [ -s "$work/$name.port" ] && break; sleep 0.05; done
  [ -s "$work/$name.port" ] || { echo "the $name server printed no port" >&2; exit 1; }
  printf -v "port_$name" '%s' "$(head -1 "$work/$name.port")"
}
