#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 (debootstrap, minbase) and starts it there
# without a display: `ondrix --verificar` on every sample package as root, then the window once
# (offscreen) as an ordinary user, whose extraction folders, workspace and lock must land in
# that user's XDG folders while /usr/lib/ondrix stays as the package left it.
#
#   sudo bash tests/tools/deb_chroot.sh [ondrix_*.deb]
#
# Without an argument the package is built first (scripts/deb.sh). Needs root (debootstrap,
# mount, chroot) and the network for Debian's archive. Takes minutes, so it is not part of CI.
# ONDRIX_CHROOT_MANTER=1 keeps the chroot folder for a look afterwards (unmounted).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
[ "$(id -u)" -eq 0 ] || { echo "deb_chroot.sh: run as root" >&2; exit 2; }

deb=${1:-}
if [ -z "$deb" ]; then
  deb=$(bash "$top/scripts/deb.sh" | tail -n 1)
fi
deb=$(realpath "$deb")
[ -f "$deb" ] || { echo "deb_chroot.sh: no package at $deb" >&2; exit 2; }

raiz=$(mktemp -d "${TMPDIR:-/var/tmp}/ondrix-chroot.XXXXXX")
chmod 755 "$raiz"  # the chroot's / : every user of the system inside must get through it
montagens=()
desmontar() {
  local i
  for ((i = ${#montagens[@]} - 1; i >= 0; i--)); do
    umount -R "${montagens[$i]}" 2>/dev/null || umount -lR "${montagens[$i]}" || true
  done
  montagens=()
  # Never remove the tree while anything is still mounted below it: that would reach the host.
  if findmnt -rn -o TARGET | grep -q "^$raiz/"; then
    echo "deb_chroot.sh: still mounted below $raiz; left in place" >&2
  elif [ "${ONDRIX_CHROOT_MANTER:-0}" != 1 ]; then
    rm -rf --one-file-system "$raiz"
  else
    echo "deb_chroot.sh: chroot kept in $raiz" >&2
  fi
}
trap desmontar EXIT

etapa() { printf '\n== %s (%s)\n' "$1" "$(date -u +%H:%M:%S)"; }

etapa "debootstrap bookworm (minbase) em $raiz"
inicio=$(date +%s)
debootstrap --variant=minbase bookworm "$raiz" >"$raiz.debootstrap.log" 2>&1 ||
  { tail -n 20 "$raiz.debootstrap.log" >&2; exit 1; }
rm -f "$raiz.debootstrap.log"

mount -t proc proc "$raiz/proc"; montagens+=("$raiz/proc")
mount -t sysfs sysfs "$raiz/sys"; montagens+=("$raiz/sys")
# /dev with /dev/shm and /dev/pts below it (the web engine needs shared memory); slave, so
# unmounting here never unmounts the host's.
mount --rbind /dev "$raiz/dev"; mount --make-rslave "$raiz/dev"; montagens+=("$raiz/dev")
cp /etc/resolv.conf "$raiz/etc/resolv.conf"
cp "$deb" "$raiz/tmp/"

etapa "apt-get install ./$(basename "$deb")"
chroot "$raiz" apt-get update -q >/dev/null
chroot "$raiz" /usr/bin/env DEBIAN_FRONTEND=noninteractive sh -c \
  "cd /tmp && apt-get install -y -q ./$(basename "$deb")" >"$raiz/tmp/apt.log" 2>&1 ||
  { tail -n 30 "$raiz/tmp/apt.log" >&2; exit 1; }
grep -E '^(Need to get|After this operation)' "$raiz/tmp/apt.log" || true
echo "instalação: $(($(date +%s) - inicio)) s desde o debootstrap"

etapa "ondrix --verificar /usr/lib/ondrix/plugins/*.zip (root)"
chroot "$raiz" /bin/sh -c 'ondrix --verificar /usr/lib/ondrix/plugins/*.zip'
echo "status 0: nenhuma mensagem"

etapa "a janela uma vez, offscreen, como usuário comum"
mkdir -p "$raiz/home/ana"
chown 1000:1000 "$raiz/home/ana"
antes=$(cd "$raiz/usr/lib/ondrix" && find . | sort | md5sum)
set +e
chroot --userspec=1000:1000 "$raiz" /usr/bin/env -i HOME=/home/ana PATH=/usr/bin:/bin LANG=C.UTF-8 \
  QT_QPA_PLATFORM=offscreen timeout -s INT 20 ondrix >"$raiz/tmp/janela.log" 2>&1
status=$?
set -e
# 124: still running when the time was up, as a window waiting for the user is.
if [ "$status" -ne 124 ] && [ "$status" -ne 0 ]; then
  cat "$raiz/tmp/janela.log" >&2
  echo "deb_chroot.sh: the window ended with status $status" >&2
  exit 1
fi
falhas=0
confere() {
  if [ -e "$raiz$1" ]; then echo "ok: $1"; else echo "FALTA: $1" >&2; falhas=1; fi
}
confere /home/ana/.cache/ondrix/Temp/1/index
confere /home/ana/.local/share/ondrix/workspace
confere /home/ana/.config/ondrix/ondrix.lock
depois=$(cd "$raiz/usr/lib/ondrix" && find . | sort | md5sum)
if [ "$antes" = "$depois" ]; then echo "ok: /usr/lib/ondrix sem mudanças"; else
  echo "MUDOU: /usr/lib/ondrix" >&2; falhas=1
fi
[ "$falhas" -eq 0 ] || { cat "$raiz/tmp/janela.log" >&2; exit 1; }
etapa "tudo certo"
