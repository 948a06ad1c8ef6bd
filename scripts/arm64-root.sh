#!/usr/bin/env bash
# The arm64 Debian root that ARM64 Wine runs in, through qemu user-mode
# emulation: built once per machine, outside the work tree (MVB_ARM64_ROOT
# names another place), and reused by every later run. Needs root,
# debootstrap and qemu-user-static (scripts/install-deps.sh installs them).
#
# Sourced: defines mvb_arm64_root, mvb_arm64_emulation_up/_down,
#          mvb_arm64_root_ready, mvb_arm64_mount/_unmount, mvb_arm64_bind and
#          mvb_arm64_wine.
# Run:     scripts/arm64-root.sh   builds the root if it is not there yet.

mvb_arm64_repo="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
mvb_arm64_root="${MVB_ARM64_ROOT:-/var/cache/orvmvb/arm64-root}"
mvb_arm64_suite=bookworm
# A root without this marker was interrupted while it was being built.
mvb_arm64_marker="$mvb_arm64_root/.mvb-root-complete"

# What this shell set up, so that it takes down exactly that and nothing else.
mvb_arm64_mounted_binfmt=0
mvb_arm64_enabled_qemu=0
mvb_arm64_mounts=()

mvb_arm64_emulation_up() {
  local binfmt=/proc/sys/fs/binfmt_misc
  if [ ! -e "$binfmt/status" ]; then
    mount -t binfmt_misc binfmt_misc "$binfmt" || return 1
    mvb_arm64_mounted_binfmt=1
  fi
  if ! grep -qx enabled "$binfmt/qemu-aarch64" 2>/dev/null; then
    update-binfmts --enable qemu-aarch64 || return 1
    mvb_arm64_enabled_qemu=1
  fi
  grep -qx enabled "$binfmt/qemu-aarch64"
}

mvb_arm64_emulation_down() {
  if [ "$mvb_arm64_enabled_qemu" = 1 ]; then
    update-binfmts --disable qemu-aarch64 >/dev/null 2>&1 || true
    mvb_arm64_enabled_qemu=0
  fi
  if [ "$mvb_arm64_mounted_binfmt" = 1 ]; then
    umount /proc/sys/fs/binfmt_misc 2>/dev/null || true
    mvb_arm64_mounted_binfmt=0
  fi
}

# The Debian mirror this machine's own apt uses: deb822 sources first, then
# the one-line format.
mvb_arm64_mirror() {
  local uri
  uri="$(awk '
    /^Types:/ { deb = ($0 ~ /[[:space:]]deb([[:space:]]|$)/) }
    /^URIs:/ { uris = $2 }
    /^Suites:/ && deb && $0 ~ /[[:space:]]'"$mvb_arm64_suite"'([[:space:]]|$)/ { print uris; exit }
  ' /etc/apt/sources.list.d/*.sources 2>/dev/null)"
  if [ -z "$uri" ]; then
    uri="$(awk '$1 == "deb" && $3 == "'"$mvb_arm64_suite"'" { print $2; exit }' \
      /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null)"
  fi
  [ -n "$uri" ] && echo "$uri"
}

# mvb_arm64_mount: /proc, /dev and a /dev/shm of its own inside the root, as
# Wine needs them; mvb_arm64_unmount takes them down again, last first.
mvb_arm64_mount() {
  local target
  mount -t proc proc "$mvb_arm64_root/proc" || return 1
  mvb_arm64_mounts+=("$mvb_arm64_root/proc")
  mount --bind /dev "$mvb_arm64_root/dev" || return 1
  mvb_arm64_mounts+=("$mvb_arm64_root/dev")
  target="$mvb_arm64_root/dev/shm"
  mount -t tmpfs -o size=1g tmpfs "$target" || return 1
  mvb_arm64_mounts+=("$target")
}

mvb_arm64_unmount() {
  local index
  for ((index = ${#mvb_arm64_mounts[@]} - 1; index >= 0; index--)); do
    umount "${mvb_arm64_mounts[$index]}" 2>/dev/null || umount -l "${mvb_arm64_mounts[$index]}" || true
  done
  mvb_arm64_mounts=()
}

# mvb_arm64_wine PREFIX COMMAND...: runs a command of the root's Wine in the
# prefix (a path that is the same inside the root and outside), with a clean
# environment: nothing of the host's Wine settings leaks in.
mvb_arm64_wine() {
  local prefix="$1"
  shift
  chroot "$mvb_arm64_root" /usr/bin/env -i PATH=/usr/bin:/bin HOME=/root LANG=C.UTF-8 \
    WINEPREFIX="$prefix" WINEARCH=win64 WINEDEBUG="${MVB_ARM64_WINEDEBUG:--all}" \
    WINEDLLOVERRIDES="mscoree,mshtml=" "$@"
}

# mvb_arm64_bind FOLDER: the folder at its own path inside the root, so that a
# path means the same thing on both sides.
mvb_arm64_bind() {
  local target="$mvb_arm64_root$1"
  mkdir -p "$target" || return 1
  mount --bind "$1" "$target" || return 1
  mvb_arm64_mounts+=("$target")
}

# Builds the root unless a complete one is there. Emulation must be up.
mvb_arm64_root_ready() {
  [ -f "$mvb_arm64_marker" ] && return 0
  local mirror
  mirror="$(mvb_arm64_mirror)" || {
    echo "arm64-root: no $mvb_arm64_suite source in apt's lists" >&2
    return 1
  }
  echo "arm64-root: building $mvb_arm64_root from $mirror"
  rm -rf "$mvb_arm64_root"
  mkdir -p "$mvb_arm64_root"
  debootstrap --arch=arm64 --foreign --variant=minbase "$mvb_arm64_suite" "$mvb_arm64_root" "$mirror" || return 1
  chroot "$mvb_arm64_root" /debootstrap/debootstrap --second-stage || return 1
  cp /etc/resolv.conf "$mvb_arm64_root/etc/resolv.conf"
  mvb_arm64_mount || { mvb_arm64_unmount; return 1; }
  local status=0
  chroot "$mvb_arm64_root" /usr/bin/env DEBIAN_FRONTEND=noninteractive sh -c \
    'apt-get update -qq && apt-get install -y -qq --no-install-recommends wine wine64 && apt-get clean' || status=1
  mvb_arm64_unmount
  [ "$status" = 0 ] || return 1
  touch "$mvb_arm64_marker"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  set -uo pipefail
  trap 'mvb_arm64_unmount; mvb_arm64_emulation_down' EXIT
  mvb_arm64_emulation_up || exit 1
  mvb_arm64_root_ready
fi
