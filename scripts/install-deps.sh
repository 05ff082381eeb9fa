#!/usr/bin/env bash
# Installs what building, running and testing Rennox needs on Debian 12.
# Does nothing when everything is there already.
#
#   scripts/install-deps.sh           install what is missing
#   scripts/install-deps.sh --list    print the Debian packages it installs
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev pkg-config
  qt6-base-dev qt6-base-dev-tools libgl-dev libicu-dev qt6-wayland
  libgtest-dev libgmock-dev
  qt6-translations-l10n
  xvfb xauth libx11-dev
  fonts-ipafont-gothic
  locales tzdata
  btrfs-progs e2fsprogs mount
  libfuse3-dev fuse3
  dpkg-dev file appstream desktop-file-utils gtk-update-icon-cache
  dbus-daemon weston dosfstools fusefat
  rhash par2
  libssl-dev libisal-dev libgf-complete-dev zlib1g-dev
)

if [ "${1:-}" = --list ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done

locale_missing=false
locale -a 2>/dev/null | grep -qi '^ja_JP\.utf-\?8$' || locale_missing=true

sudo=()
if [ "$(id -u)" -ne 0 ] && { [ ${#missing[@]} -gt 0 ] || $locale_missing; }; then
  if ! command -v sudo >/dev/null; then
    needs="Debian packages: ${missing[*]:-none}"
    $locale_missing && needs+="; the ja_JP.UTF-8 locale"
    cat >&2 <<ADVICE
Rennox's set-up has to install, as root, ${needs}.
sudo is not installed here, so this script cannot do it for you. Either run it
once as root and then the command you ran again as yourself:
    su -c '$(realpath "$0")'
or install sudo, allow yourself to use it, log out and in again, and retry:
    su -c 'apt-get install sudo && adduser $(id -un) sudo'
ADVICE
    exit 1
  fi
  sudo=(sudo)
fi

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  "${sudo[@]}" apt-get update
  DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y --no-install-recommends "${missing[@]}"
fi

# The interface is Japanese; the C library should know the locale too.
if $locale_missing; then
  "${sudo[@]}" sed -i 's/^# *\(ja_JP.UTF-8 UTF-8\)/\1/' /etc/locale.gen
  grep -q '^ja_JP.UTF-8 UTF-8' /etc/locale.gen || echo 'ja_JP.UTF-8 UTF-8' | "${sudo[@]}" tee -a /etc/locale.gen >/dev/null
  "${sudo[@]}" locale-gen >/dev/null
fi
