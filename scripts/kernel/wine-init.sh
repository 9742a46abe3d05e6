#!/bin/busybox sh
# /init of wine-tests.sh's test machine: the kernel's file systems, the modules of
# modules/order, the build machine's /usr and /etc read-only over 9p (wine, bash,
# python and the libraries come from there), the build folder read-only, the wine prefix
# made on the build machine as the lower layer of an overlay, udevd for plugging, then
# wine-guest.sh; one result line on the serial console, and power off.
/bin/busybox --install -s /bin
export PATH=/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mkdir -p /dev/shm /dev/pts
ln -s /proc/self/fd /dev/fd
mount -t tmpfs tmpfs /dev/shm
mount -t devpts devpts /dev/pts
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp

finish() {
  echo "TAVRIN-WINE-TESTS: $1"
  sync
  poweroff -f
}

while read -r m; do
  [ -n "$m" ] || continue
  insmod "/modules/$m.ko" || finish "FAIL (cannot load $m)"
done < /modules/order
mount -t configfs configfs /sys/kernel/config 2>/dev/null

opts=trans=virtio,version=9p2000.L,msize=512000,cache=loose,ro
mount -t 9p -o "$opts" usr /usr || finish "FAIL (cannot mount /usr over 9p)"
mount -t 9p -o "$opts" etc /etc || finish "FAIL (cannot mount /etc over 9p)"
mkdir -p /opt/build
mount -t 9p -o "$opts" build /opt/build || finish "FAIL (cannot mount the build folder)"
mkdir -p /tmp/wine/upper /tmp/wine/work /tmp/wine/prefix /root
mount -t overlay overlay \
  -o lowerdir=/opt/build/wine-prefix,upperdir=/tmp/wine/upper,workdir=/tmp/wine/work \
  /tmp/wine/prefix || finish "FAIL (cannot mount the wine prefix)"
echo "tavrin-wine: up after $(cut -d' ' -f1 /proc/uptime) s, kernel $(uname -r)"

# udevd from Debian's package, without the build machine's rules: wine hears of hidraw
# nodes that come and go through its events.
mkdir -p /run/udev/rules.d
LD_LIBRARY_PATH=/opt/build/udev/root/usr/lib/x86_64-linux-gnu/systemd \
  /opt/build/udev/systemd-udevd --daemon --resolve-names=never ||
  finish "FAIL (udevd does not start)"

/usr/bin/bash /opt/tavrin/wine-guest.sh /opt/build
rc=$?
echo "tavrin-wine: tests ended after $(cut -d' ' -f1 /proc/uptime) s"
if [ $rc -eq 0 ]; then finish PASS; else finish "FAIL (see the lines above)"; fi
