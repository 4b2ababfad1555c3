#!/usr/bin/env bash
# The sensor link on QEMU's emulated FTDI chip: Debian's kernel with ftdi_sio and libusb in a
# guest, the virtual sensor on the chip's serial side, both backends (ftdi and serial) through
# opening, power, identification, polling, a silent and a short-answering sensor, an unplug, and a
# replug within one tick, and a kill -9 of the serial backend with the sensor on after the port's
# HUPCL was cleared; then an ftdi run that crashes or is killed with the sensor on, and the next
# start. Each backend prints what its adapter check costs a tick. Then rozovuvivod-cli doctor
# on the real driver: the adapter, its driver and latency timer found, the permission fault for an
# unprivileged user, the driver a killed ftdi run left unbound, and --sensor through the chip.
# The sensor answers at its wire speed (19200 baud). KVM where /dev/kvm works, else TCG (where KVM
# does not boot the guest, 12 s go to finding that out). Takes about 45-60 s under TCG. Skips (exit 0, with the
# reason) only when this machine lacks what the run needs: QEMU, a kernel image with its modules,
# a static busybox.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${BUILD_DIR:-$PWD/build}
name=$(basename "$0" .sh)

skip() {
    echo "SKIP $name: $*"
    exit 0
}

python=/usr/bin/python3
[ -x "$python" ] || python=$(command -v python3 || true)
[ -n "$python" ] || skip "no python3"
command -v qemu-system-x86_64 >/dev/null || skip "no qemu-system-x86_64 (package qemu-system-x86)"

cmake --build "$build" --target guest-link-check rozovuvivod-sim rozovuvivod-cli >/dev/null

backends=ftdi,serial
if grep -q '^ROZOVUV_WITH_FTDI:BOOL=OFF' "$build/CMakeCache.txt" 2>/dev/null; then
    echo "$name: built without libftdi1, checking the serial backend only"
    backends=serial
fi

set +e
out=$("$python" tests/qemu/run_emulated_chip.py --guest "$build/bin/guest-link-check" \
    --sim "$build/bin/rozovuvivod-sim" --cli "$build/bin/rozovuvivod-cli" --paced \
    --backends "$backends" 2>&1)
rc=$?
set -e
echo "$out"
case $rc in
0) exit 0 ;;
77) skip "$(echo "$out" | sed -n 's/^SKIP-REASON //p' | tail -1)" ;;
*) echo "$name: FAILED (exit $rc)"; exit 1 ;;
esac
