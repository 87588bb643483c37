#!/usr/bin/env bash
# Runs a test program against a secret store of its own: a private D-Bus session with a
# gnome-keyring in a temporary home, its login keyring made and unlocked with a password of the
# run's (with "--trancado" first: no keyring unlocked, so storing needs a prompt nobody answers).
# Nothing of the user's session or keyring is touched; the daemon is ended by its id.
set -euo pipefail
trancado=0
if [ "${1:-}" = "--trancado" ]; then trancado=1; shift; fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
export HOME="$tmp/casa" XDG_DATA_HOME="$tmp/casa/dados" XDG_CONFIG_HOME="$tmp/casa/config" \
  XDG_CACHE_HOME="$tmp/casa/cache" XDG_RUNTIME_DIR="$tmp/run"
mkdir -p "$HOME" "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
# The test looks for its passwords in every file of this folder: none may be in clear.
export ONDRIX_COFRE_DE_TESTE="$HOME"
export ONDRIX_COFRE_TRANCADO=$trancado
dbus-run-session -- bash -c '
  set -u
  if [ "$ONDRIX_COFRE_TRANCADO" = 1 ]; then
    gnome-keyring-daemon --foreground --components=secrets >/dev/null 2>&1 &
  else
    printf %s "chave do teste" | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  fi
  daemon=$!
  for _ in $(seq 100); do
    dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
      org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q "boolean true" && break
    sleep 0.1
  done
  "$@"
  rc=$?
  kill "$daemon" 2>/dev/null
  wait "$daemon" 2>/dev/null
  exit $rc
' com_cofre "$@"
