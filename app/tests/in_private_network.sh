#!/bin/sh
# Runs the command in a private network namespace with only its loopback up, so a test
# server can listen on 127.0.0.1:25 without touching the machine's own port 25.
# Exits 77 (skipped) when the namespace cannot be made (no privilege for it).
if ! unshare -n true 2>/dev/null; then
  echo "cannot create a network namespace (unshare -n needs privileges); skipped" >&2
  exit 77
fi
exec unshare -n sh -c 'ip link set lo up && exec "$@"' sh "$@"
