#!/bin/busybox sh
# /init of the test machine: mounts the kernel's file systems, loads the HID drivers and
# those of the virtual USB bus, runs every line of /etc/tavrin/plan as a command, prints
# one result line that the host looks for on the serial console, and powers off.
/bin/busybox --install -s /bin
export PATH=/bin:/opt/tavrin
mkdir -p /proc /sys /dev /run /tmp
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
mount -t tmpfs tmpfs /run
mount -t tmpfs tmpfs /tmp
# The loopback network, which tavrinctl serve listens on.
ip link set lo up

finish() {
  echo "TAVRIN-KERNEL-TESTS: $1"
  sync
  poweroff -f
}

# In the order the kernel package's dependencies ask for (modules/order), else the HID
# drivers alone. dummy_hcd brings enough device controllers for a transmitter and ten
# other devices plugged at once.
order=/lib/modules/order
if [ ! -f $order ]; then
  printf '%s\n' hid hid_generic uhid > /tmp/order
  order=/tmp/order
fi
while read -r m; do
  [ -n "$m" ] || continue
  options=""
  [ "$m" = dummy_hcd ] && options="num=16"
  if [ -f /lib/modules/$m.ko ]; then
    insmod /lib/modules/$m.ko $options || finish "FAIL (cannot load $m)"
  fi
done < $order
[ -c /dev/uhid ] || finish "FAIL (no /dev/uhid)"
if [ -d /sys/kernel/config ]; then
  mount -t configfs configfs /sys/kernel/config
fi
echo "tavrin-kernel: up after $(cut -d' ' -f1 /proc/uptime) s, kernel $(uname -r)"

failed=0
while read -r line; do
  [ -n "$line" ] || continue
  echo "tavrin-kernel: running $line"
  start=$(cut -d' ' -f1 /proc/uptime)
  sh -c "$line" </dev/null
  rc=$?
  echo "tavrin-kernel: exit $rc after $(cut -d' ' -f1 /proc/uptime) s (started at $start s)"
  if [ $rc -ne 0 ]; then
    failed=$((failed + 1))
    dmesg | tail -n 20
  fi
done < /etc/tavrin/plan

if [ $failed -eq 0 ]; then
  finish PASS
else
  finish "FAIL ($failed of the programs failed)"
fi
