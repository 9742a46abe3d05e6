#!/usr/bin/env bash
# Cross-builds wxWidgets 3.2 for 64-bit Windows (the MSW toolkit, static, Unicode)
# with mingw-w64, from Debian's source packages of wxWidgets and libpng, into a
# cache outside the build tree:
#   WXCONFIG=$(scripts/windows/build-wxmsw.sh [CACHE_ROOT])
# CACHE_ROOT defaults to ${XDG_CACHE_HOME:-$HOME/.cache}/tavrin. The toolkit goes to
# CACHE_ROOT/wxmsw-<wx version>-<gcc version>-<key>, the key a hash of the exact
# Debian versions, the compiler and this script with its configure options. A
# complete build there (its stamp is written last) is reused at once; a missing,
# partial or differently keyed one is built anew, which takes minutes.
# The last line of standard output is the path of the installed wx-config;
# progress goes to standard error. JOBS sets the parallel compile jobs (2).
set -euo pipefail
shopt -s inherit_errexit

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
started=$(date +%s)

say() { echo "build-wxmsw: $*" >&2; }
die() { say "$*"; exit 1; }
as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

triple=x86_64-w64-mingw32
cc=$triple-gcc-posix
cxx=$triple-g++-posix
mingw_root=/usr/$triple
jobs=${JOBS:-2}

# What the build needs apart from the sources, with the versions that go into the
# cache's key, in one look at dpkg's database (a reused cache must cost well under a
# second). Anything missing comes with the `windows` list of install-deps.sh, whose
# output goes to standard error: standard output is the caller's.
needed=(g++-mingw-w64-x86-64-posix mingw-w64-x86-64-dev libz-mingw-w64-dev dpkg-dev make)
installed() {
  dpkg-query -W -f='${Package} ${db:Status-Abbrev} ${Version}\n' "${needed[@]}" 2>/dev/null |
    awk '$2 == "ii" { print $1, $3 }' || true
}
packages=$(installed)
if [ "$(wc -l <<<"$packages")" -ne ${#needed[@]} ]; then
  "$repo/scripts/install-deps.sh" windows >&2
  packages=$(installed)
fi
version_of() { awk -v p="$1" '$1 == p { print $2 }' <<<"$packages"; }

root=${1:-${XDG_CACHE_HOME:-$HOME/.cache}/tavrin}
mkdir -p "$root"
root=$(cd "$root" && pwd)

# The Debian source packages of wxWidgets and libpng, each with the version apt
# would install: the binary package's candidate, known without deb-src entries.
# apt-cache reads all of apt's lists when it has no cache file (as in Debian's
# container images), a second or so: the answer is kept beside the cache with a
# fingerprint of what it depends on, and asked anew when that changes.
candidates() {
  apt-cache show --no-all-versions libwxgtk3.2-dev libpng-dev 2>/dev/null | awk '
    function flush() { if (p != "") print p, (s == "" ? p : s), (sv == "" ? v : sv); p = s = v = sv = "" }
    /^$/ { flush(); next }
    /^Package:/ { p = $2 }
    /^Version:/ { v = $2 }
    /^Source:/ { s = $2; if ($3 ~ /^\(/) { sv = $3; gsub(/[()]/, "", sv) } }
    END { flush() }'
}
# (Some of these files may well be missing.)
apt_state=$( { stat -c '%n %s %Y' /var/lib/apt/lists/*_Packages* /var/lib/dpkg/status \
                 /etc/apt/preferences /etc/apt/preferences.d/* 2>/dev/null || true; } |
             sha256sum | cut -c1-16)
memo=$root/.wxmsw-apt-$apt_state
if [ -f "$memo" ]; then
  found=$(cat "$memo")
else
  found=$(candidates)
fi
if ! grep -q '^libwxgtk3.2-dev ' <<<"$found" || ! grep -q '^libpng-dev ' <<<"$found"; then
  say "apt knows no wxWidgets 3.2 or libpng: updating its package lists"
  as_root apt-get update -qq >&2
  found=$(candidates)
  grep -q '^libwxgtk3.2-dev ' <<<"$found" || die "apt has no libwxgtk3.2-dev (Debian 12 or later is needed)"
  grep -q '^libpng-dev ' <<<"$found" || die "apt has no libpng-dev"
fi
if [ ! -f "$memo" ]; then
  rm -f "$root"/.wxmsw-apt-*
  printf '%s\n' "$found" >"$memo.tmp" && mv "$memo.tmp" "$memo"
fi
read -r _ wx_pkg wx_version < <(grep '^libwxgtk3.2-dev ' <<<"$found")
read -r _ png_pkg png_version < <(grep '^libpng-dev ' <<<"$found")
zlib_version=$(version_of libz-mingw-w64-dev)
crt_version=$(version_of mingw-w64-x86-64-dev)
# Debian's compiler calls itself "12-posix": the package has the full version.
gcc_package_version=$(version_of g++-mingw-w64-x86-64-posix)
gcc_version=${gcc_package_version#*:}
gcc_version=${gcc_version%%[-+~]*}
wx_upstream=${wx_version#*:}
wx_upstream=${wx_upstream%%[+~-]*}

# The toolkit's configure options. The small build leaves out every optional
# feature but those the window and its tests use. Some must stay on all the same:
# OLE with variants and data objects for the link to succeed (accessibility needs
# OLE too), menus and the menu bar for the frame code to compile; the DIB class
# turns images with alpha into bitmaps.
common_options=(--host=$triple --disable-shared --with-msw --enable-unicode
  --with-zlib=sys --with-libpng=sys --without-libjpeg --without-libtiff --without-expat
  --with-regex=no --without-opengl --without-nanosvg --disable-tests --without-subdirs)
small_options=(--disable-all-features
  --enable-threads --enable-exceptions --enable-log --enable-loggui --enable-intl
  --enable-file --enable-ffile --enable-textbuf --enable-textfile --enable-streams
  --enable-longlong --enable-datetime --enable-stopwatch --enable-timer --enable-cmdline
  --enable-config --enable-regkey --enable-dynlib --enable-dynamicloader --enable-stdpaths
  --enable-snglinst --enable-fontmap --enable-printfposparam --enable-sysoptions --enable-any
  --enable-ole --enable-variant --enable-dataobj --enable-clipboard --enable-accessibility
  --enable-uiactionsim --enable-uxtheme --enable-dccache --enable-display --enable-mousewheel
  --enable-accel --enable-menus --enable-menubar --enable-image --enable-wxdib --enable-imaglist --enable-validators
  --enable-tooltips --enable-msgdlg --enable-button --enable-checkbox --enable-stattext
  --enable-statbox --enable-statline --enable-textctrl --enable-gauge --enable-spinbtn
  --enable-spinctrl --enable-statbmp --enable-statusbar)
# Known to build and link here, at about twice the time of the small one.
full_options=(--disable-webview --disable-mediactrl --disable-xrc --disable-aui --disable-stc
  --disable-ribbon --disable-propgrid --disable-richtext --disable-html --disable-sockets
  --disable-webrequest)

key=$( {
  cat "$here/build-wxmsw.sh" "$here/wxmsw-probe.cpp"
  printf '%s\n' "$wx_pkg=$wx_version" "$png_pkg=$png_version" "zlib=$zlib_version" \
    "crt=$crt_version" "gcc=$gcc_package_version" "${common_options[@]}" "${small_options[@]}" "${full_options[@]}"
  "$cxx" -v 2>&1
} | sha256sum | cut -c1-12)
dest=$root/wxmsw-$wx_upstream-$gcc_version-$key
stamp=$dest/.complete
wx_config=$dest/bin/wx-config

reuse() {
  if [ -f "$stamp" ] && [ -x "$wx_config" ]; then
    say "reusing $dest ($(sed -n 's/^options=//p' "$stamp") build)"
    echo "$wx_config"
    exit 0
  fi
}
reuse
# One build at a time per cache: a second caller waits, then takes the result.
exec 9>"$root/.wxmsw.lock"
flock 9
reuse

work=$dest.work
# With the lock held no build is under way here: what has no stamp is left over
# from one that failed or was stopped (its work folder kept to be looked into), and
# goes now.
for old in "$root"/wxmsw-*/; do
  old=${old%/}
  case $old in
    *.work) rm -rf "$old" ;;
    *) [ -f "$old/.complete" ] || rm -rf "$old" ;;
  esac
done
mkdir -p "$work"
say "building wxWidgets $wx_version for Windows in $dest"

# Runs a step with its output in a log of the work folder, whose end is shown if
# the step fails.
logged() {
  local log=$work/$1.log
  shift
  if ! "$@" >"$log" 2>&1; then
    say "failed: $*"
    tail -n 40 "$log" >&2
    say "(the whole output is in $log)"
    return 1
  fi
}

# deb-src entries for the Debian mirror and suites that apt already uses, in a
# file of their own, when the sources of a package are not known yet.
own_entries=/etc/apt/sources.list.d/tavrin-deb-src
# (grep -c reads to the end, as grep -q would not.)
has_source() { apt-cache showsrc "$1" 2>/dev/null | grep -c '^Package:' >/dev/null; }
ensure_deb_src() {
  local p missing=0 uris f tmp
  for p; do has_source "$p" || missing=1; done
  [ $missing = 1 ] || return 0
  uris=$(apt-cache policy | awk '
    /^ *[0-9]+ [a-z+]+:/ { uri = $2; next }
    /^ *release / && uri != "" { if ($0 ~ /[ ,]o=Debian(,|$)/) print uri; uri = ""; next }' | sort -u | tr '\n' ' ')
  [ -n "$uris" ] || die "apt uses no Debian archive to take the source packages from"
  local sources=() lists=()
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && [ "$f" != "$own_entries.sources" ] && sources+=("$f")
  done
  for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] && [ "$f" != "$own_entries.list" ] && lists+=("$f")
  done
  tmp=$work/deb-src
  mkdir -p "$tmp"
  "$here/deb-src-entries.sh" sources "$uris" "${sources[@]}" >"$tmp/sources"
  "$here/deb-src-entries.sh" list "$uris" "${lists[@]}" >"$tmp/list"
  [ -s "$tmp/sources" ] || [ -s "$tmp/list" ] || die "found no Debian entry in apt's sources to derive deb-src from"
  for f in sources list; do
    if [ -s "$tmp/$f" ]; then
      say "adding $own_entries.$f"
      as_root install -m 644 "$tmp/$f" "$own_entries.$f"
    else
      as_root rm -f "$own_entries.$f"
    fi
  done
  as_root apt-get update -qq >&2
  for p; do
    has_source "$p" || die "apt has no source package $p even with deb-src entries"
  done
}

# Fetches and unpacks a source package into a folder of its own and prints the
# tree's path. The version apt would install comes first; should the mirror no
# longer have its files, an older one that it still lists is taken.
fetch_source() {
  local pkg=$1 want=$2 dir=$work/$1 v tree f
  local versions=("$want") older
  for older in $(apt-cache showsrc "$pkg" | awk '/^Version:/ { print $2 }'); do
    dpkg --compare-versions "$older" lt "$want" && versions+=("$older")
  done
  # Newest first.
  mapfile -t versions < <(printf '%s\n' "${versions[@]}" | awk '!seen[$0]++' | sort_versions)
  for v in "${versions[@]}"; do
    rm -rf "$dir"
    mkdir -p "$dir"
    if (cd "$dir" && apt-get source -q "$pkg=$v" >"$work/source-$pkg.log" 2>&1); then
      tree=
      for f in "$dir"/*/; do tree=${f%/}; done
      [ -n "$tree" ] || die "apt-get source $pkg=$v left no source tree"
      [ "$v" = "$want" ] || say "took $pkg $v: the mirror did not give the files of $want"
      echo "$v $tree"
      return 0
    fi
  done
  tail -n 20 "$work/source-$pkg.log" >&2
  die "could not fetch the source package $pkg"
}
# Debian version order, newest first.
sort_versions() {
  local list=() v i j t
  mapfile -t list
  for ((i = 1; i < ${#list[@]}; i++)); do
    for ((j = i; j > 0; j--)); do
      dpkg --compare-versions "${list[j]}" gt "${list[j - 1]}" || break
      t=${list[j]}; list[j]=${list[j - 1]}; list[j - 1]=$t
    done
  done
  [ ${#list[@]} -eq 0 ] || printf '%s\n' "${list[@]}"
}

# libpng from its own sources with the configuration that upstream ships
# prebuilt (the defaults, as Debian's package has them): Debian's patches touch
# Makefile.am, and configure would then want automake.
build_libpng() {
  local src=$1 prefix=$2 obj=$work/libpng-obj f objects=()
  local units=(png pngerror pngget pngmem pngpread pngread pngrio pngrtran pngrutil pngset
               pngtrans pngwio pngwrite pngwtran pngwutil)
  mkdir -p "$obj" "$prefix/include" "$prefix/lib"
  cp "$src/scripts/pnglibconf.h.prebuilt" "$obj/pnglibconf.h"
  # Called where a failure does not end the script: each step checks its own.
  printf '%s\n' "${units[@]}" |
    xargs -P "$jobs" -I{} "$cc" -O2 -I"$obj" -I"$src" -I"$mingw_root/include" \
      -c "$src/{}.c" -o "$obj/{}.o" || return 1
  for f in "${units[@]}"; do objects+=("$obj/$f.o"); done
  "$triple-ar" rcs "$prefix/lib/libpng16.a" "${objects[@]}" || return 1
  ln -sf libpng16.a "$prefix/lib/libpng.a" &&
    cp "$src/png.h" "$src/pngconf.h" "$obj/pnglibconf.h" "$prefix/include/"
}

# wxWidgets into the cache folder, configured with the given extra options.
build_wx() {
  local name=$1 src=$2 build=$work/build-$1
  shift 2
  # Called where a failure does not end the script: each step checks its own.
  rm -rf "$dest" "$build"
  mkdir -p "$dest" "$build" && cp -a "$work/libpng-prefix/." "$dest/" || return 1
  say "configuring the $name build"
  (cd "$build" && logged "configure-$name" env CC="$cc" CXX="$cxx" \
      CPPFLAGS="-I$dest/include -I$mingw_root/include" LDFLAGS="-L$dest/lib -L$mingw_root/lib" \
      "$src/configure" --prefix="$dest" "${common_options[@]}" "$@") || return 1
  say "compiling the $name build with $jobs jobs (this takes a while)"
  local t0=$(date +%s)
  (cd "$build" && logged "make-$name" nice -n 10 make -j"$jobs") || return 1
  say "compiled in $(( $(date +%s) - t0 )) s"
  (cd "$build" && logged "install-$name" make install) || return 1
  # A small program with every class that the window and its tests use: a feature
  # left out shows up here, not at the application's link.
  say "linking the probe program"
  logged "probe-$name" "$cxx" -std=c++17 $("$wx_config" --cxxflags) -o "$work/wxmsw-probe.exe" \
    "$here/wxmsw-probe.cpp" $("$wx_config" --libs core,base) -static || return 1
}

ensure_deb_src "$wx_pkg" "$png_pkg"
fetched=$(fetch_source "$wx_pkg" "$wx_version")
read -r wx_got wx_tree <<<"$fetched"
fetched=$(fetch_source "$png_pkg" "$png_version")
read -r png_got png_tree <<<"$fetched"

say "building libpng $png_got"
logged libpng build_libpng "$png_tree" "$work/libpng-prefix"

options=small
if ! build_wx small "$wx_tree" "${small_options[@]}"; then
  say "the small build failed: building the one with the usual features instead"
  options=full
  build_wx full "$wx_tree" "${full_options[@]}" || die "the toolkit could not be built"
fi

printf '%s\n' "wx=$wx_pkg $wx_got" "libpng=$png_pkg $png_got" "zlib=$zlib_version" \
  "gcc=$gcc_version" "options=$options" "seconds=$(( $(date +%s) - started ))" >"$stamp.tmp"
mv "$stamp.tmp" "$stamp"
rm -rf "$work"
say "done in $(( $(date +%s) - started )) s: $(du -sh "$dest" | cut -f1) in $dest"
echo "$wx_config"
