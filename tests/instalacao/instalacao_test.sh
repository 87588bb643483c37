#!/usr/bin/env bash
# The install rules, into a temporary prefix: every file where the Debian package puts it, the
# desktop entry and the AppStream metainfo valid, the program reached through /usr/bin's link
# checking the sample packages it ships.
#   instalacao_test.sh <build folder>
set -euo pipefail
build=$1
prefixo=$(mktemp -d)
trap 'rm -rf "$prefixo"' EXIT
cmake --install "$build" --prefix "$prefixo" >/dev/null

falhas=0
falha() { echo "FALHA: $*" >&2; falhas=1; }
for f in lib/ondrix/ondrix lib/ondrix/ondrix-rhost; do [ -x "$prefixo/$f" ] || falha "$f não é executável"; done
for f in lib/ondrix/ondrix.instalado include/ondrix/ondrix_plugin.h \
         share/applications/org.ondrix.Ondrix.desktop share/metainfo/org.ondrix.Ondrix.metainfo.xml \
         share/icons/hicolor/scalable/apps/ondrix.svg share/man/man1/ondrix.1.gz; do
  [ -f "$prefixo/$f" ] || falha "falta $f"
done
[ "$(readlink "$prefixo/bin/ondrix")" = ../lib/ondrix/ondrix ] || falha "bin/ondrix não é o link para lib/ondrix/ondrix"
for n in 16 22 24 32 48 64 128 256 512; do
  png=$prefixo/share/icons/hicolor/${n}x$n/apps/ondrix.png
  [ -f "$png" ] || { falha "falta o ícone de $n"; continue; }
  # PNG width and height: big-endian at bytes 16 and 20.
  medida=$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')
  [ "$medida" = "${n}x$n" ] || falha "ícone de $n mede $medida"
done
zips=("$prefixo"/lib/ondrix/plugins/*.zip)
[ "${#zips[@]}" -ge 9 ] || falha "só ${#zips[@]} pacotes de exemplo"

desktop-file-validate "$prefixo/share/applications/org.ondrix.Ondrix.desktop" || falha "entrada de menu inválida"
appstreamcli validate --no-net --pedantic "$prefixo/share/metainfo/org.ondrix.Ondrix.metainfo.xml" >/dev/null ||
  { appstreamcli validate --no-net --pedantic "$prefixo/share/metainfo/org.ondrix.Ondrix.metainfo.xml" >&2 || true
    falha "metainfo inválido"; }
grep -q '^Exec=ondrix ' "$prefixo/share/applications/org.ondrix.Ondrix.desktop" || falha "Exec não chama ondrix pelo PATH"
grep -q 'empacotar' <(zcat "$prefixo/share/man/man1/ondrix.1.gz") || falha "a página de manual não traz --empacotar"

# Through the link, as /usr/bin/ondrix: the program finds its own folder and its packages.
"$prefixo/bin/ondrix" --verificar "${zips[@]}" || falha "--verificar nos pacotes de exemplo instalados"
exit $falhas
