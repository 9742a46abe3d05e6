#!/usr/bin/env bash
# Checks the Debian packages of one build, of any architecture, with Debian's, the
# desktop's and systemd's own tools:
#   packaging/check-package.sh tavrinctl_VERSION-1_ARCH.deb [tavrin_VERSION-1_ARCH.deb]
# - both: lintian, which fails on a warning as on an error;
# - tavrinctl: nothing of GTK or wxWidgets among its dependencies, no menu entry, AppStream
#   data of its own with the transmitter's modalias, and a system unit that
#   systemd-analyze rates OK or better for its exposure;
# - tavrin: the menu entry (desktop-file-validate), the AppStream data together with the
#   files it names (appstreamcli validate-tree; --no-net, as the screenshot addresses do
#   not resolve while the project has no public site), and a dependency on tavrinctl of
#   its own version;
# - both AppStream files: appstreamcli validate-tree, without the network;
# - the udev rule: the release's own udevadm (verify, or test where verify is missing);
# - the pair: installed over the one package tavrin of the earlier layout, in either
#   order, in a scratch root; dpkg must let the moved files change package.
set -euo pipefail

usage() {
  echo "usage: $0 tavrinctl_VERSION_ARCH.deb [tavrin_VERSION_ARCH.deb]" >&2
  exit 2
}
fail() {
  echo "$0: $*" >&2
  exit 1
}

[ $# -ge 1 ] || usage
declare -A deb=()
for f in "$@"; do
  [ -f "$f" ] || usage
  name=$(dpkg-deb -f "$f" Package)
  case "$name" in tavrinctl | tavrin) ;; *) fail "$f: a package this script does not know: $name" ;; esac
  [ -z "${deb[$name]:-}" ] || fail "two packages $name: ${deb[$name]} and $f"
  deb[$name]=$f
done
[ -n "${deb[tavrinctl]:-}" ] || fail "no tavrinctl package among: $*"
version=$(dpkg-deb -f "${deb[tavrinctl]}" Version)
arch=$(dpkg-deb -f "${deb[tavrinctl]}" Architecture)
for name in "${!deb[@]}"; do
  if [ "$(dpkg-deb -f "${deb[$name]}" Version)" != "$version" ] ||
    [ "$(dpkg-deb -f "${deb[$name]}" Architecture)" != "$arch" ]; then
    fail "${deb[$name]} is not of version $version for $arch as ${deb[tavrinctl]} is"
  fi
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for name in "${!deb[@]}"; do
  dpkg-deb -x "${deb[$name]}" "$work/$name"
done

# A dependency field of a package, one relation a line.
field() {
  dpkg-deb -f "${deb[$1]}" "$2" | tr ',' '\n' | sed 's/^ *//'
}

# The files that a package must hold, whatever its architecture.
holds() {
  local name=$1 f
  shift
  for f in "$@"; do
    [ -f "$work/$name$f" ] || fail "${deb[$name]} lacks $f"
  done
}

tavrinctl_metainfo=invalid.tavrin.tavrinctl.metainfo.xml

# The AppStream data of a package together with the files it names. AppStream 1.0
# wants a homepage (url-homepage-missing), and the project has no public site yet: that
# one warning is accepted until it has one, rather than an address that is not real.
# (AppStream 0.16 has no such issue, nor a way to name it.)
validate_appstream() {
  local tree=$1 version override=()
  version=$(appstreamcli --version | sed -n 's/^AppStream version: *//p')
  if dpkg --compare-versions "$version" ge 1.0; then
    override=(--override=url-homepage-missing=info)
  fi
  echo "appstreamcli validate-tree: $(cd "$tree/usr/share/metainfo" && echo *) (AppStream $version)"
  appstreamcli validate-tree --no-net "${override[@]}" "$tree"
}

check_tavrinctl() {
  local tree=$work/tavrinctl
  holds tavrinctl /usr/bin/tavrinctl /usr/share/man/man1/tavrinctl.1.gz \
    /usr/share/bash-completion/completions/tavrinctl /usr/share/tavrin/tavrin-pwr.gp \
    /usr/lib/udev/rules.d/70-tavrin.rules /usr/lib/systemd/user/tavrin-follow-title.service \
    /usr/lib/systemd/system/tavrin-follow-title.service \
    /usr/lib/systemd/system/tavrin-web.service /usr/lib/systemd/system/tavrin-web.socket \
    /usr/share/doc/tavrinctl/copyright \
    /usr/share/doc/tavrinctl/changelog.Debian.gz /usr/share/metainfo/$tavrinctl_metainfo
  echo "tavrinctl: dependencies without GTK or wxWidgets"
  field tavrinctl Depends
  if field tavrinctl Depends | grep -Ei '^(libwx|libgtk|libgdk|wx)'; then
    fail "${deb[tavrinctl]} depends on the toolkit"
  fi
  if [ -n "$(find "$tree" -name '*.desktop' -o -path '*/metainfo/*' ! -name "$tavrinctl_metainfo")" ]; then
    fail "${deb[tavrinctl]} holds the window's menu entry or AppStream data"
  fi
  # A software centre offers the package that holds the rule when a transmitter is
  # plugged in.
  grep -qF '<modalias>usb:v9861p0001d*</modalias>' "$tree/usr/share/metainfo/$tavrinctl_metainfo" ||
    fail "${deb[tavrinctl]}'s AppStream data lacks the transmitter's modalias"
  validate_appstream "$tree"
  for f in Replaces Breaks; do
    field tavrinctl $f | grep -qxF "tavrin (<< $version)" ||
      fail "${deb[tavrinctl]}: $f does not name the tavrin of the one-package layout"
  done

  # The exposure that systemd-analyze prints, from 0.0 to 10.0, is rated in bands; OK
  # ends below 5.0, where MEDIUM begins. --threshold counts in tenths.
  local unit=$tree/usr/lib/systemd/system/tavrin-follow-title.service
  grep -qxF "ExecStart=/usr/bin/tavrinctl follow-title --bus system" "$unit" ||
    fail "the system unit does not run follow-title on the system bus"
  grep -qxF "ExecStart=/usr/bin/tavrinctl serve" "$tree/usr/lib/systemd/system/tavrin-web.service" ||
    fail "the web page's system unit does not run serve"
  local rating
  for unit in "$unit" "$tree/usr/lib/systemd/system/tavrin-web.service"; do
    echo "systemd-analyze security: ${unit#"$tree"}"
    rating=$(systemd-analyze security --offline=true --threshold=49 --no-pager "$unit" |
      sed -n 's/^.*Overall exposure level for [^:]*: *//p') ||
      fail "systemd-analyze security rates the system unit's exposure above 4.9: $rating"
    echo "$rating"
    case "$(echo "$rating" | awk '{print $2}')" in
      OK | SAFE | PERFECT) ;;
      *) fail "systemd-analyze security rates the system unit's exposure: $rating" ;;
    esac
  done
}

# The rule as the release's own udev reads it: udevadm verify from systemd 254 on;
# before it, udevadm test, which logs each line of a rules file that it cannot read, on
# the rule alone in a private view of /etc/udev/rules.d. Roots of a release have udev;
# a build machine without it skips this.
check_udev_rule() {
  local rule=$work/tavrinctl/usr/lib/udev/rules.d/70-tavrin.rules
  if ! command -v udevadm >/dev/null 2>&1; then
    echo "udev rule: skipped: udevadm is missing (Debian: apt-get install udev)"
    return
  fi
  if udevadm verify --help >/dev/null 2>&1; then
    echo "udevadm verify: 70-tavrin.rules (udev $(udevadm --version))"
    udevadm verify --resolve-names=never "$rule" || fail "udevadm verify rejects 70-tavrin.rules"
    return
  fi
  echo "udevadm test: 70-tavrin.rules (udev $(udevadm --version))"
  mkdir -p "$work/rules.d"
  cp "$rule" "$work/rules.d/"
  local log
  log=$(unshare --mount --propagation private sh -c 'mkdir -p /etc/udev/rules.d &&
    mount --bind "$1" /etc/udev/rules.d && udevadm test --action=add /sys/class/mem/null' \
    sh "$work/rules.d" 2>&1) || true
  grep -q 'rules.d/70-tavrin.rules' <<<"$log" || fail "udevadm test did not read 70-tavrin.rules: $log"
  if grep -F '70-tavrin.rules:' <<<"$log"; then
    fail "udevadm test cannot read every line of 70-tavrin.rules"
  fi
}

check_tavrin() {
  local tree=$work/tavrin
  holds tavrin /usr/bin/tavrin /usr/share/man/man1/tavrin.1.gz /usr/share/doc/tavrin/copyright \
    /usr/share/doc/tavrin/changelog.Debian.gz /usr/share/locale/de/LC_MESSAGES/tavrin.mo
  shopt -s nullglob
  local desktop=("$tree"/usr/share/applications/*.desktop)
  local metainfo=("$tree"/usr/share/metainfo/*.metainfo.xml)
  shopt -u nullglob
  if [ ${#desktop[@]} -eq 0 ] || [ ${#metainfo[@]} -eq 0 ]; then
    fail "${deb[tavrin]} holds no desktop file or no AppStream data"
  fi
  echo "desktop-file-validate: ${desktop[*]##*/}"
  desktop-file-validate "${desktop[@]}"
  validate_appstream "$tree"
  field tavrin Depends | grep -qxF "tavrinctl (= $version)" ||
    fail "${deb[tavrin]} does not depend on tavrinctl (= $version)"
}

# The earlier layout: one package tavrin with every file of both, at an older version,
# without what is new (the system unit, tavrinctl's own documents).
make_one_package() {
  local tree=$work/one-package
  mkdir -p "$tree/DEBIAN"
  cp -a "$work/tavrinctl/." "$work/tavrin/." "$tree/"
  rm -rf "$tree/usr/lib/systemd/system" "$tree/usr/share/doc/tavrinctl"
  dpkg-deb -e "${deb[tavrinctl]}" "$work/scripts"
  cp "$work/scripts"/post* "$tree/DEBIAN/"
  cat >"$tree/DEBIAN/control" <<EOF
Package: tavrin
Version: ${version%-*}~one-package-1
Architecture: $arch
Maintainer: $(dpkg-deb -f "${deb[tavrin]}" Maintainer)
Description: tavrin of the one-package layout
EOF
  dpkg-deb --root-owner-group -b "$tree" "$work/one-package.deb" >/dev/null
}

# dpkg on a scratch root of its own. The maintainer scripts run outside it (DPKG_ROOT
# set), where they leave the build machine's udev and systemd alone; the libraries are
# the build machine's business, not the root's.
scratch_dpkg() {
  local as_root=()
  [ "$(id -u)" -eq 0 ] || as_root=(fakeroot)
  "${as_root[@]}" dpkg --root="$root" --force-script-chrootless --force-depends --force-not-root \
    --log=/dev/null "$@"
}

# Each file of a package must be on disk and belong to that package only.
check_owners() {
  local name other
  for name in tavrinctl tavrin; do
    [ $name = tavrinctl ] && other=tavrin || other=tavrinctl
    while IFS= read -r path; do
      [ -e "$root$path" ] || [ -L "$root$path" ] || fail "$path of $name is gone"
      grep -qxF "$path" "$root/var/lib/dpkg/info/$name.list" || fail "$path is not $name's"
      if grep -qxF "$path" "$root/var/lib/dpkg/info/$other.list"; then
        fail "$path is $other's too"
      fi
    done < <(cd "$work/$name" && find . ! -type d | sed 's/^\.//')
  done
}

upgrade_from_one_package() {
  make_one_package
  local order
  for order in "tavrinctl tavrin" "tavrin tavrinctl"; do
    echo "upgrade from the one-package layout, dpkg -i ${order/ /, then }"
    root=$work/root
    rm -rf "$root"
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates"
    touch "$root/var/lib/dpkg/status"
    if [ "$arch" != all ] && [ "$arch" != "$(dpkg --print-architecture)" ]; then
      dpkg --root="$root" --add-architecture "$arch"
    fi
    scratch_dpkg -i "$work/one-package.deb" >"$work/dpkg.log" 2>&1 || {
      cat "$work/dpkg.log" >&2
      fail "the one-package layout does not install"
    }
    local files=()
    for name in $order; do files+=("${deb[$name]}"); done
    # As apt runs it: tavrin is deconfigured while tavrinctl, which breaks the old one,
    # comes in.
    if ! scratch_dpkg --auto-deconfigure -i "${files[@]}" >"$work/dpkg.log" 2>&1 ||
      grep -i 'trying to overwrite' "$work/dpkg.log" >&2; then
      cat "$work/dpkg.log" >&2
      fail "the pair does not install over the one-package layout"
    fi
    local state
    state=$(dpkg-query --root="$root" -W -f='${Package} ${Version} ${db:Status-Abbrev}\n' | sort)
    [ "$state" = "$(printf 'tavrin %s ii \ntavrinctl %s ii ' "$version" "$version")" ] ||
      fail "after the upgrade: $state"
    [ -z "$(scratch_dpkg --audit)" ] || fail "dpkg --audit: $(scratch_dpkg --audit)"
    check_owners
  done
}

check_tavrinctl
check_udev_rule
[ -z "${deb[tavrin]:-}" ] || check_tavrin
echo "lintian: $*"
lintian --fail-on error,warning --display-info "$@"
[ -z "${deb[tavrin]:-}" ] || upgrade_from_one_package
echo "$*: checks passed"
