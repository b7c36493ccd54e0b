#!/bin/sh
# with_test_keyring.sh COMMAND...: runs COMMAND against a Secret Service of its own: a
# private D-Bus session (dbus-run-session) with gnome-keyring-daemon, whose "login"
# keyring (the default collection) is made in a temporary folder and unlocked with a
# test password. The daemon is ended by its PID, the folder removed, on every way out.
# Exits 77 (skipped) when the packages are missing.
set -eu
for tool in dbus-run-session gnome-keyring-daemon dbus-send; do
  command -v "$tool" >/dev/null 2>&1 || { echo "$tool is missing (scripts/install-deps)" >&2; exit 77; }
done
folder=$(mktemp -d "${TMPDIR:-/tmp}/postaci-keyring.XXXXXX")
trap 'rm -rf "$folder"' EXIT
export HOME="$folder" XDG_DATA_HOME="$folder/data" XDG_CONFIG_HOME="$folder/config" XDG_RUNTIME_DIR="$folder/run"
mkdir -m 700 "$XDG_RUNTIME_DIR"
unset DISPLAY WAYLAND_DISPLAY
status=0
# shellcheck disable=SC2016
timeout 600 dbus-run-session -- sh -c '
  printf test-keyring | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  daemon=$!
  trap "kill $daemon 2>/dev/null; wait $daemon 2>/dev/null" EXIT
  tries=0
  until dbus-send --session --print-reply --dest=org.freedesktop.DBus / org.freedesktop.DBus.NameHasOwner \
          string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true"; do
    tries=$((tries + 1))
    [ "$tries" -lt 100 ] || { echo "gnome-keyring-daemon did not start" >&2; exit 1; }
    sleep 0.1
  done
  "$@"' sh "$@" || status=$?
exit $status
