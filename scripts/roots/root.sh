#!/usr/bin/env bash
# Roots of a Debian release, made with mmdebstrap (minbase) from the mirror that apt
# uses here, for building and installing the packages as on a machine of that release:
#   root.sh make DIR RELEASE ARCH [PACKAGE...]  a root with PACKAGE... installed; a root
#                                               made before with the same ones is kept
#                                               and brought up to date
#   root.sh bare DIR RELEASE ARCH               a fresh bare root, from a copy of the
#                                               minbase kept beside DIR while current
#   root.sh run DIR [--bind HOST:INSIDE]... [--] COMMAND...
#                                               COMMAND as root inside DIR, with /proc,
#                                               /sys, /dev and the host's name service;
#                                               the mounts end with it
# An ARM root runs its programs through qemu-user, registered with binfmt_misc here.
set -euo pipefail

fail() {
  echo "$0: $*" >&2
  exit 1
}

# The Debian archive and its security archive, as apt's own sources name them.
mirrors() {
  apt-get indextargets --format '$(LABEL) $(REPO_URI)' | sort -u
}
mirror_of() {
  mirrors | awk -v label="$1" '$1 == label { print $2; exit }'
}
sources() {
  local release=$1 main security
  main=$(mirror_of Debian)
  [ -n "$main" ] || fail "apt has no source from Debian's archive (apt-get indextargets)"
  echo "deb $main $release main"
  echo "deb $main $release-updates main"
  security=$(mirror_of Debian-Security)
  [ -z "$security" ] || echo "deb $security $release-security main"
}

# qemu's static user mode for the programs of an ARM root, with the F flag, so that it
# runs them inside the root too.
binfmt() {
  local arch=$1 name
  case "$arch" in
    "$(dpkg --print-architecture)") return ;;
    arm64) name=qemu-aarch64 ;;
    armhf) name=qemu-arm ;;
    *) fail "no qemu-user for the architecture $arch" ;;
  esac
  local dir=/proc/sys/fs/binfmt_misc
  [ -e $dir/register ] || mount -t binfmt_misc binfmt_misc $dir ||
    fail "binfmt_misc cannot be mounted: $arch programs cannot run here"
  [ -e $dir/$name ] || cat /usr/lib/binfmt.d/$name.conf >$dir/register ||
    fail "qemu-user-static's $name cannot be registered with binfmt_misc"
  arch-test "$arch" >/dev/null || fail "programs for $arch do not run here (arch-test)"
}

# What a root is made of, written into it: a root of another make is made anew.
describe() {
  local release=$1 arch=$2
  shift 2
  printf 'release %s\narch %s\npackages %s\n' "$release" "$arch" "$*"
  sources "$release"
}

mmdebstrap_root() {
  local out=$1 release=$2 arch=$3
  shift 3
  local include=()
  [ $# -eq 0 ] || include=("--include=$(
    IFS=,
    echo "$*"
  )")
  local list=()
  mapfile -t list < <(sources "$release")
  mmdebstrap --quiet --variant=minbase --arch="$arch" "${include[@]}" \
    --customize-hook='rm -f "$1/etc/resolv.conf"' "$release" "$out" "${list[@]}"
}

make_root() {
  local dir=$1 release=$2 arch=$3
  shift 3
  binfmt "$arch"
  local stamp=$dir/.tavrin-root
  if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$(describe "$release" "$arch" "$@")" ]; then
    echo "root.sh: $dir: the $release $arch root, brought up to date" >&2
    run_in "$dir" -- sh -c 'apt-get -qq update && DEBIAN_FRONTEND=noninteractive apt-get -qq -y dist-upgrade >/dev/null'
    return
  fi
  echo "root.sh: $dir: making a $release $arch root${*:+ with $*}" >&2
  rm -rf "$dir"
  mkdir -p "$(dirname "$dir")"
  mmdebstrap_root "$dir" "$release" "$arch" "$@"
  describe "$release" "$arch" "$@" >"$stamp"
}

# The minbase of the release and architecture as a tar file beside DIR, kept for a day:
# a bare root for each test costs an extraction, not a download.
bare_root() {
  local dir=$1 release=$2 arch=$3
  binfmt "$arch"
  local tar
  tar=$(dirname "$dir")/minbase-$release-$arch.tar
  local stamp=${tar%.tar}.stamp
  if ! [ -f "$tar" ] || ! [ -f "$stamp" ] || [ "$(cat "$stamp")" != "$(describe "$release" "$arch")" ] ||
    [ -n "$(find "$tar" -mmin +1440)" ]; then
    echo "root.sh: $tar: a bare $release $arch root" >&2
    mkdir -p "$(dirname "$dir")"
    rm -f "$tar"
    rm -rf "$tar.part.tar"
    mmdebstrap_root "$tar.part.tar" "$release" "$arch"
    mv "$tar.part.tar" "$tar"
    describe "$release" "$arch" >"$stamp"
  fi
  rm -rf "$dir"
  mkdir -p "$dir"
  tar -C "$dir" -xf "$tar"
}

# A private mount namespace: whatever is mounted for COMMAND goes with it.
run_in() {
  local dir=$1
  shift
  local binds=()
  while [ $# -gt 0 ]; do
    case "$1" in
      --bind) binds+=("$2"); shift 2 ;;
      --) shift; break ;;
      *) break ;;
    esac
  done
  [ $# -gt 0 ] || fail "run: no command"
  [ -x "$dir/bin/sh" ] || fail "$dir is not a root"
  cp -L /etc/resolv.conf "$dir/etc/resolv.conf"
  unshare --mount --propagation private -- "$0" inside "$dir" "${binds[@]/#/--bind=}" -- "$@"
}

inside() {
  local dir=$1
  shift
  # The root a mount point of its own, as a machine's is: what runs there may make
  # mount namespaces of its own.
  mount --bind "$dir" "$dir"
  mount -t proc proc "$dir/proc"
  mount --rbind /sys "$dir/sys"
  mount --rbind /dev "$dir/dev"
  mount -t tmpfs tmpfs "$dir/dev/shm"
  mount -t tmpfs tmpfs "$dir/tmp"
  while [ $# -gt 0 ] && [ "$1" != -- ]; do
    local host=${1#--bind=}
    host=${host%%:*}
    local at=$dir/${1#*:}
    mkdir -p "$at"
    mount --bind "$host" "$at"
    shift
  done
  shift
  exec chroot "$dir" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 \
    TERM="${TERM:-dumb}" "$@"
}

main() {
  [ $# -ge 2 ] || fail "usage: $0 make|bare|run DIR ..."
  local what=$1
  shift
  case "$what" in
    make) [ $# -ge 3 ] || fail "usage: $0 make DIR RELEASE ARCH [PACKAGE...]"; make_root "$@" ;;
    bare) [ $# -eq 3 ] || fail "usage: $0 bare DIR RELEASE ARCH"; bare_root "$@" ;;
    run) run_in "$@" ;;
    inside) inside "$@" ;;
    *) fail "usage: $0 make|bare|run DIR ..." ;;
  esac
}
# Read whole before it runs: the script may change while a long command of it runs.
main "$@"; exit $?
