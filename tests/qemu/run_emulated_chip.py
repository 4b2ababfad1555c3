#!/usr/bin/env python3
"""The sensor link on QEMU's emulated FTDI chip: the real driver paths without hardware.

Boots Debian's own kernel (under KVM where /dev/kvm works, else TCG) with a small initramfs (static busybox, the USB modules, the
guest check program and its shared libraries). The chip (-device usb-serial) has the virtual sensor
on its serial side. The guest runs the link check once per backend and reports its cases on the
console; this side serves its requests (sensor faults, unplugging and replugging the chip, time
marks) and judges QEMU's trace of the chip's modem-control requests, which is the only place RTS
can be seen: a pty has no modem lines.

Exit status: 0 every case passed, 1 a case failed, 77 a capability of this machine is missing
(the caller reports a skip with the reason printed last).
"""

import argparse
import fcntl
import glob
import json
import lzma
import os
import re
import select
import shutil
import socket
import stat
import subprocess
import sys
import tempfile
import time

SKIP = 77
MODULES = ["usb-common", "usbcore", "xhci-hcd", "xhci-pci", "usbserial", "ftdi_sio"]
RTS_MASK, RTS_ON = 0x0200, 0x0002  # FTDI modem control: bit 9 says bit 1 (RTS) is meant
# The kernel raises RTS on every tty open; the serial backend drops it straight away. Longer than
# this and the sensor would have been powered by opening alone.
KERNEL_PULSE_MAX_S = 0.1
HOST_LIMITS = re.compile(r"cannot set up guest memory|Cannot allocate memory|Permission denied|"
                         r"failed to initialize|Resource temporarily unavailable", re.I)


# A guest that has not booted by then under KVM is taken as KVM not running this kernel here.
KVM_BOOT_LIMIT_S = 12
KVM_GET_API_VERSION, KVM_CREATE_VM, KVM_API_VERSION = 0xAE00, 0xAE01, 12


class Skip(Exception):
    pass


def kvm_works():
    """Whether this process may use /dev/kvm and the module makes a VM: a node that exists is not
    enough (no rights, a nested host without the extensions, a module of another API)."""
    try:
        fd = os.open("/dev/kvm", os.O_RDWR | os.O_CLOEXEC)
    except OSError as e:
        return False, "/dev/kvm: " + e.strerror
    try:
        if fcntl.ioctl(fd, KVM_GET_API_VERSION) != KVM_API_VERSION:
            return False, "/dev/kvm speaks another API"
        os.close(fcntl.ioctl(fd, KVM_CREATE_VM, 0))
        return True, "/dev/kvm works"
    except OSError as e:
        return False, "/dev/kvm cannot make a VM: " + e.strerror
    finally:
        os.close(fd)


def log(*parts):
    print("qemu-ftdi:", *parts, flush=True)


# --- the guest's initramfs ---------------------------------------------------------------------

def cpio_newc(entries, path):
    """entries: list of (name, mode, data or link target); directories with data None."""
    ino = 1
    with open(path, "wb") as out:
        def put(name, mode, data):
            nonlocal ino
            name_b = name.encode() + b"\0"
            head = "070701" + "".join("%08X" % v for v in (
                ino, mode, 0, 0, 1, 0, len(data), 0, 0, 0, 0, len(name_b), 0))
            ino += 1
            out.write(head.encode() + name_b)
            out.write(b"\0" * ((4 - (110 + len(name_b)) % 4) % 4))
            out.write(data)
            out.write(b"\0" * ((4 - len(data) % 4) % 4))
        for name, mode, data in entries:
            put(name, mode, data if data is not None else b"")
        put("TRAILER!!!", 0, b"")


def module_order(version):
    base = "/lib/modules/%s" % version
    dep_file = os.path.join(base, "modules.dep")
    if not os.path.exists(dep_file):
        raise Skip("no module list %s (package linux-image-amd64 not installed?)" % dep_file)
    deps, by_name = {}, {}
    for line in open(dep_file):
        target, _, rest = line.partition(":")
        deps[target] = rest.split()
        by_name[re.sub(r"\.ko(\..*)?$", "", os.path.basename(target)).replace("_", "-")] = target
    order = []

    def visit(mod):
        for d in reversed(deps.get(mod, [])):
            visit(d)
        if mod not in order:
            order.append(mod)

    for name in MODULES:
        key = name.replace("_", "-")
        if key not in by_name:
            raise Skip("kernel %s has no module %s" % (version, name))
        visit(by_name[key])
    return [os.path.join(base, m) for m in order]


def shared_libraries(binary):
    out = subprocess.run(["ldd", binary], capture_output=True, text=True, check=True).stdout
    libs = []
    for line in out.splitlines():
        m = re.search(r"=>\s*(/\S+)", line) or re.match(r"\s*(/\S+)\s+\(", line)
        if m:
            libs.append(m.group(1))
        elif "not found" in line:
            raise RuntimeError("ldd: " + line.strip())
    return libs


INIT = r"""#!/bin/busybox sh
/bin/busybox --install -s /bin
export PATH=/bin LC_ALL=C HOME=/tmp
mount -t proc proc /proc
mount -t sysfs sys /sys
mount -t devtmpfs dev /dev
for m in {modules}; do insmod "$m" || echo "GUEST insmod $m failed"; done
wait_tty() {{ i=0; while [ ! -e /dev/ttyUSB0 ] && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; }}
wait_tty
echo "GUEST booted after $(cut -d' ' -f1 /proc/uptime) s, ttyUSB0: $(ls /dev/ttyUSB0 2>&1)"
for b in {backends}; do
    wait_tty
    [ -e /dev/ttyUSB0 ] || echo "GUEST no ttyUSB0 before the $b run"
    start=$(cut -d' ' -f1 /proc/uptime)
    /guest/guest-link-check $b /dev/ttyS1
    echo "GUEST $b exit $? after $start .. $(cut -d' ' -f1 /proc/uptime) s"
done
if [ {crash} = yes ]; then
    wait_tty
    /guest/guest-link-check crash /dev/ttyS1
    echo "GUEST crash exit $?"
fi
if [ -x /guest/rozovuvivod-cli ]; then
    # The doctor on the real driver: each report as one console line, its JSON joined.
    cli=/guest/rozovuvivod-cli
    latency=/sys/bus/usb-serial/devices/ttyUSB0/latency_timer
    doctor() {{
        name=$1; shift
        "$@" >/tmp/doctor.json 2>/tmp/doctor.err
        echo "DOCTOR $name exit $? $(tr -d '\n' </tmp/doctor.json)"
    }}
    wait_tty
    echo "GUEST latency_timer before any run: $(cat $latency)"
    doctor found $cli doctor --format json
    doctor unprivileged su tech -s /bin/sh -c "$cli doctor --format json"
    doctor unprivileged-ftdi su tech -s /bin/sh -c "$cli --adapter ftdi doctor --format json"
    if [ {crash} = yes ]; then
        # An ftdi run takes the interface from ftdi_sio; killed, it cannot give it back.
        $cli --adapter ftdi read --count 1000000 >/dev/null 2>&1 &
        sleep 2
        kill -9 $! 2>/dev/null
        wait $! 2>/dev/null
        doctor killed-ftdi-run $cli doctor --format json
        $cli scan >/dev/null 2>&1
        wait_tty
        doctor after-scan $cli doctor --format json
    fi
    # The latency timer with and without the serial backend's low-latency request: the driver's
    # old default written first, then a run that opens the tty; the host's trace shows what
    # reached the chip between the marks.
    # The host line stays open between marks: an answer that comes while nobody holds the tty
    # is dropped.
    exec 3<>/dev/ttyS1
    stty raw -echo 115200 <&3
    mark() {{ echo "mark $1" >&3; timeout 5 head -c 3 <&3 >/dev/null; }}
    mark latency/write-16
    echo 16 >$latency
    mark latency/open
    echo "GUEST latency_timer before the serial open: $(cat $latency)"
    doctor sensor $cli --log-file /tmp/doctor-sensor.log doctor --sensor --format json
    mark latency/opened
    grep -c 'released: supply off' /tmp/doctor-sensor.log | sed 's/^/GUEST doctor supply-off lines: /'
    echo "GUEST latency_timer after the serial open: $(cat $latency)"
    echo 1 >$latency
    mark latency/written-1
    echo "GUEST latency_timer after writing 1, as the udev rule does: $(cat $latency)"
    exec 3<&-
fi
echo "GUEST done"
poweroff -f
"""


def build_initramfs(path, guest_binary, version, backends, cli=None):
    busybox = shutil.which("busybox") or "/bin/busybox"
    if not os.path.exists(busybox):
        raise Skip("no busybox (package busybox-static)")
    ldd = subprocess.run(["ldd", busybox], capture_output=True, text=True)
    if "not a dynamic executable" not in ldd.stdout + ldd.stderr:
        raise Skip("%s is not static (package busybox-static)" % busybox)
    modules = module_order(version)
    entries, dirs = [], set()

    def add_dirs(p):
        parts = p.strip("/").split("/")[:-1]
        for i in range(1, len(parts) + 1):
            d = "/".join(parts[:i])
            if d not in dirs:
                dirs.add(d)
                entries.append((d, stat.S_IFDIR | 0o755, None))

    def add_file(dest, source, mode=0o755):
        add_dirs(dest)
        with open(source, "rb") as f:
            entries.append((dest.strip("/"), stat.S_IFREG | mode, f.read()))

    for d in ["bin", "dev", "proc", "sys", "tmp", "guest"]:
        add_dirs(d + "/x")
    add_file("/bin/busybox", busybox)
    names = []
    for m in modules:
        dest = "/lib/modules/" + os.path.basename(m)
        add_file(dest, m, 0o644)
        names.append(dest)
    add_file("/guest/guest-link-check", guest_binary)
    programs = [guest_binary]
    if cli:
        add_file("/guest/rozovuvivod-cli", cli)
        programs.append(cli)
        # An unprivileged user for the doctor's access check; root needs no password to su.
        entries.append(("etc", stat.S_IFDIR | 0o755, None))
        entries.append(("etc/passwd", stat.S_IFREG | 0o644,
                        b"root:x:0:0:root:/:/bin/sh\ntech:x:1000:1000:tech:/tmp:/bin/sh\n"))
        entries.append(("etc/group", stat.S_IFREG | 0o644,
                        b"root:x:0:\ndialout:x:20:\ntech:x:1000:\n"))
    libs = []
    for program in programs:
        libs += [l for l in shared_libraries(program) if l not in libs]
    for lib in libs:
        add_file(lib, os.path.realpath(lib))
    crash = "yes" if "ftdi" in backends else "no"
    init = INIT.format(modules=" ".join(names), backends=" ".join(backends), crash=crash).encode()
    entries.append(("init", stat.S_IFREG | 0o755, init))
    cpio_newc(entries, path)
    return sum(len(e[2] or b"") for e in entries)


def uncompressed_kernel(bzimage, dest):
    """The vmlinux inside a bzImage, so qboot can start it directly (PVH entry): saves the
    decompression in the guest, which under TCG takes seconds."""
    data = open(bzimage, "rb").read()
    at = data.find(b"\xfd7zXZ\x00")
    if at < 0:
        return None
    try:
        vmlinux = lzma.LZMADecompressor(format=lzma.FORMAT_XZ).decompress(data[at:])
    except lzma.LZMAError:
        return None
    if not vmlinux.startswith(b"\x7fELF"):
        return None
    open(dest, "wb").write(vmlinux)
    return dest


# --- the run -----------------------------------------------------------------------------------

class Sim:
    def __init__(self, program, paced):
        self.proc = subprocess.Popen([program] + (["--paced"] if paced else []), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, text=True, bufsize=1)
        self.pty = self.line(5)
        if not self.pty or not self.pty.startswith("/dev/"):
            raise RuntimeError("the virtual sensor printed no pty path: %r" % self.pty)

    def line(self, timeout):
        ready, _, _ = select.select([self.proc.stdout], [], [], timeout)
        return self.proc.stdout.readline().strip() if ready else ""

    def say(self, word):
        self.proc.stdin.write(word + "\n")
        self.proc.stdin.flush()
        deadline = time.time() + 5
        while time.time() < deadline:
            answer = self.line(deadline - time.time())
            if answer == "ok " + word:
                return True
        return False

    def stop(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                self.proc.kill()


class Monitor:
    def __init__(self, path):
        deadline = time.time() + 10
        self.sock = socket.socket(socket.AF_UNIX)
        while True:
            try:
                self.sock.connect(path)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)
        self.read_prompt()

    def read_prompt(self, timeout=10):
        data, deadline = b"", time.time() + timeout
        while not data.endswith(b"(qemu) ") and time.time() < deadline:
            ready, _, _ = select.select([self.sock], [], [], 0.2)
            if ready:
                chunk = self.sock.recv(65536)
                if not chunk:
                    break
                data += chunk
        return data.decode(errors="replace")

    def command(self, text):
        self.sock.sendall(text.encode() + b"\n")
        return self.read_prompt()


class Run:
    def __init__(self, args, work):
        self.args, self.work = args, work
        self.marks = {}
        self.console = os.path.join(work, "console.log")
        self.trace = os.path.join(work, "trace.log")

    def qemu_command(self, kernel, initrd, sim_pty, ctl_path, mon_path):
        cmd = [self.args.qemu, "-M", "q35", "-accel", self.accel, "-m", "512", "-smp", "1",
               "-display", "none", "-no-reboot", "-nic", "none",
               "-kernel", kernel, "-initrd", initrd,
               "-append", "console=ttyS0 loglevel=3 panic=-1 rdinit=/init",
               "-serial", "file:" + self.console,
               "-chardev", "socket,id=ctl,path=" + ctl_path,
               "-serial", "chardev:ctl",
               "-monitor", "unix:%s,server=on,wait=off" % mon_path,
               "-device", "qemu-xhci,id=xhci",
               "-chardev", "serial,id=s0,path=" + sim_pty,
               "-device", "usb-serial,id=ftdi,chardev=s0,bus=xhci.0",
               "-msg", "timestamp=on", "-trace", "usb_serial_*", "-D", self.trace]
        if self.args.bios:
            cmd[1:1] = ["-bios", self.args.bios]
        return cmd

    def booted(self):
        if not os.path.exists(self.console):
            return False
        return "GUEST booted" in open(self.console, errors="replace").read()

    def serve(self, qemu, ctl, sim, mon):
        """False when the guest did not boot within the limit of the accelerator."""
        ctl.settimeout(self.boot_limit or None)
        try:
            conn, _ = ctl.accept()
        except socket.timeout:
            qemu.kill()
            qemu.wait(10)
            return False
        pending, start = b"", time.time()
        while qemu.poll() is None:
            if time.time() - start > self.args.timeout:
                log("guest did not finish within %d s" % self.args.timeout)
                qemu.kill()
                break
            if self.boot_limit and time.time() - start > self.boot_limit and not self.booted():
                qemu.kill()
                qemu.wait(10)
                return False
            ready, _, _ = select.select([conn], [], [], 0.2)
            if not ready:
                continue
            chunk = conn.recv(4096)
            if not chunk:
                break
            pending += chunk
            while b"\n" in pending:
                line, pending = pending.split(b"\n", 1)
                answer = self.answer(line.decode(errors="replace").strip(), sim, mon)
                conn.sendall(answer.encode() + b"\n")
        qemu.wait(10)
        return True

    def answer(self, request, sim, mon):
        word, _, arg = request.partition(" ")
        if word == "mark":
            self.marks[arg] = time.time()
            return "ok"
        if word == "fault" and arg in ("silent", "short", "normal"):
            return "ok " + arg if sim.say(arg) else "error sim"
        if word == "unplug":
            self.unplug(mon)
            return "ok unplug"
        if word == "plug":
            return self.plug(mon, "plug")
        if word == "replug":
            # Gone and back at once, as fast as the monitor takes it.
            self.unplug(mon)
            return self.plug(mon, "replug")
        return "error unknown request"

    @staticmethod
    def unplug(mon):
        mon.command("device_del ftdi")
        # The unplug is done when the monitor no longer lists the device.
        deadline = time.time() + 5
        while "ID: ftdi" in mon.command("info usb") and time.time() < deadline:
            time.sleep(0.05)

    @staticmethod
    def plug(mon, word):
        # Straight after an unplug the chip's character device may still count as in use; the
        # first attempt that QEMU takes is the plug.
        deadline = time.time() + 5
        while True:
            reply = mon.command("device_add usb-serial,id=ftdi,chardev=s0,bus=xhci.0")
            if "Error" not in reply:
                return "ok " + word
            if time.time() > deadline:
                return "error " + reply.strip().replace("\n", " ")
            time.sleep(0.01)

    def go(self):
        version = self.args.kernel_version
        bzimage = "/boot/vmlinuz-%s" % version
        if not os.path.exists(bzimage):
            raise Skip("no kernel image %s (package linux-image-amd64)" % bzimage)
        if not os.access(bzimage, os.R_OK):
            raise Skip("kernel image %s not readable" % bzimage)
        initrd = os.path.join(self.work, "initrd.cpio")
        t0 = time.time()
        size = build_initramfs(initrd, self.args.guest, version, self.args.backends,
                               self.args.cli)
        kernel = bzimage
        if self.args.bios:
            kernel = uncompressed_kernel(bzimage, os.path.join(self.work, "vmlinux")) or bzimage
            if kernel == bzimage:
                self.args.bios = None  # qboot cannot decompress; use QEMU's default firmware
        log("initramfs %.1f MB in %.1f s, kernel %s" % (size / 1e6, time.time() - t0, kernel))

        usable, why = kvm_works() if self.args.accel == "auto" else (self.args.accel == "kvm", "")
        accels = ["kvm", "tcg"] if usable else ["tcg"]
        log("accelerator %s (%s)" % (accels[0], why or "as asked"))
        for self.accel in accels:
            self.boot_limit = KVM_BOOT_LIMIT_S if self.accel == "kvm" and len(accels) > 1 else 0
            result = self.boot_once(kernel, initrd)
            if result is not None:
                return result
            log("no boot under %s within %d s; again under TCG" % (self.accel, self.boot_limit))
        return 1

    def boot_once(self, kernel, initrd):
        """The run's verdict, or None when the guest did not boot within the boot limit."""
        for f in (self.console, self.trace):
            if os.path.exists(f):
                os.unlink(f)
        self.marks = {}
        sim = Sim(self.args.sim, self.args.paced)
        ctl_path = os.path.join(self.work, "ctl.sock")
        mon_path = os.path.join(self.work, "mon.sock")
        for f in (ctl_path, mon_path):
            if os.path.exists(f):
                os.unlink(f)
        ctl = socket.socket(socket.AF_UNIX)
        ctl.bind(ctl_path)
        ctl.listen(1)
        cmd = self.qemu_command(kernel, initrd, sim.pty, ctl_path, mon_path)
        t_boot = time.time()
        qemu = subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            mon = Monitor(mon_path)
            if not self.serve(qemu, ctl, sim, mon):
                return None
        finally:
            if qemu.poll() is None:
                qemu.kill()
                qemu.wait()
            sim.stop()
            ctl.close()
        elapsed = time.time() - t_boot
        qemu_out = qemu.stdout.read()
        if qemu_out.strip():
            log("QEMU said: " + qemu_out.strip().replace("\n", " | "))
        return self.judge(elapsed, qemu.returncode, qemu_out)

    # --- judging -----------------------------------------------------------------------------

    def rts_events(self):
        """(time, 'set' | 'clear') for every modem-control request that touches RTS."""
        events = []
        if not os.path.exists(self.trace):
            return events
        for line in open(self.trace, errors="replace"):
            m = re.search(r"@(\d+\.\d+):usb_serial_handle_control .*got control 0x4001, value 0x([0-9a-f]+)",
                          line)
            if m:
                value = int(m.group(2), 16)
                if value & RTS_MASK:
                    events.append((float(m.group(1)), "set" if value & RTS_ON else "clear"))
        return events

    def window(self, events, begin, end):
        if begin not in self.marks or end not in self.marks:
            return None
        return [e for e in events if self.marks[begin] <= e[0] <= self.marks[end]]

    def opening_check(self, backend, events, begin, end):
        seen = self.window(events, begin, end)
        if seen is None:
            return False, "marks missing"
        sets = [e for e in seen if e[1] == "set"]
        if backend != "serial":
            return not sets, "RTS requests %s" % ([k for _, k in seen] or "none")
        # The kernel's pulse: raised by the tty open, dropped by the backend.
        pulses = []
        for t, kind in seen:
            if kind == "set":
                clear = next((c for c, k in seen if k == "clear" and c >= t), None)
                pulses.append(None if clear is None else clear - t)
        ok = all(p is not None and p <= KERNEL_PULSE_MAX_S for p in pulses)
        shown = ", ".join("never dropped" if p is None else "%.1f ms" % (p * 1e3) for p in pulses)
        return ok, "kernel RTS pulse at tty open: " + (shown or "none")

    def seen_check(self, events, begin, end, kind):
        seen = self.window(events, begin, end)
        if seen is None:
            return False, "marks missing"
        hits = [t for t, k in seen if k == kind]
        if not hits:
            return False, "no RTS %s between %s and %s" % (kind, begin, end)
        return True, "RTS %s %.1f ms after the mark" % (kind, (hits[0] - self.marks[begin]) * 1e3)

    def last_check(self, events, begin, end, kind):
        seen = self.window(events, begin, end)
        if seen is None:
            return False, "marks missing"
        if not seen:
            return False, "no RTS request between %s and %s" % (begin, end)
        return seen[-1][1] == kind, "last RTS request %s, %.1f ms after %s" % (
            seen[-1][1], (seen[-1][0] - self.marks[begin]) * 1e3, begin)

    def crash_checks(self, guest_lines, events):
        """A crashed ftdi run clears RTS on its way out; after a kill -9 the next start with the
        serial backend finds the adapter and leaves RTS clear."""
        failed = []
        for verdict in ("VERDICT crash ", "VERDICT next-start "):
            if not any(l.startswith(verdict) for l in guest_lines):
                failed.append("no %s" % verdict.strip())
        checks = []
        for sig in ("SIGSEGV", "SIGBUS", "SIGABRT", "SIGFPE"):
            m = "crash-" + sig
            checks.append((m + " rts-powered", self.last_check(events, m + "/open", m, "set")))
            checks.append((m + " rts-cleared-by-the-crash",
                           self.seen_check(events, m, m + "/done", "clear")))
        checks += [
            ("kill9 rts-powered", self.last_check(events, "kill9/open", "kill9", "set")),
            ("kill9 rts-at-next-start", self.opening_check("serial", events, "next-start/open",
                                                           "next-start/open-done")),
            ("kill9 rts-clear-after-next-start",
             self.last_check(events, "kill9", "next-start/open-done", "clear")),
        ]
        for name, (ok, detail) in checks:
            line = "HOST crash %s %s %s" % (name, "PASS" if ok else "FAIL", detail)
            log(line)
            if not ok:
                failed.append(line)
        return failed

    def doctor_checks(self, console, events):
        """The doctor's reports from the guest: the adapter and its driver found, the latency
        read, the permission fault for an unprivileged user, the driver a killed ftdi run left
        unbound said with its remedy, and the sensor timed through the chip, supply off last."""
        reports = {}
        for line in console.splitlines():
            m = re.match(r"DOCTOR (\S+) exit (\d+) (.*)$", line.strip())
            if m:
                try:
                    reports[m.group(1)] = (int(m.group(2)), json.loads(m.group(3)))
                except ValueError as e:
                    reports[m.group(1)] = (int(m.group(2)), {"error": str(e)})
            elif line.startswith("GUEST latency_timer") or line.startswith("GUEST doctor"):
                log(line.strip())

        def check(report, wanted, verdict, found, remedy=None):
            if report not in reports:
                return False, "no report %s" % report
            status, doc = reports[report]
            hits = [c for c in doc.get("checks", []) if c["check"] == wanted]
            if not hits:
                return False, "no check %s in %s" % (wanted, doc)
            c = hits[0]
            ok = re.fullmatch(verdict, c["verdict"]) is not None and re.search(found, c["found"]) is not None and (
                remedy is None or remedy in c["remedy"])
            return ok, "%s %s: %s%s (exit %d)" % (c["verdict"], wanted, c["found"],
                                                  " -> " + c["remedy"] if c["remedy"] else "",
                                                  status)

        checks = [
            ("adapter-found", check("found", "adapter", "ok", r"QEMU USB SERIAL.*0403:6001")),
            ("driver-bound", check("found", "driver", "ok", r"ftdi_sio, /dev/ttyUSB0")),
            # 1 ms is ok, the default 16 a warning: read either way.
            ("latency-read", check("found", "latency", "ok|warning", r"^ttyUSB0: \d+ ms")),
            # The guest's tty is root's alone (0600): no group to join, the udev rule instead.
            ("permission-fault", check("unprivileged", "tty access", "fault",
                                       r"crw------- .*tech may not open it",
                                       "its group may not read and write it")),
            ("usb-node-permission-fault", check("unprivileged-ftdi", "usb access", "fault",
                                                r"^/dev/bus/usb/\d{3}/\d{3}: .*tech may not open it",
                                                "udev rule")),
        ]
        if "ftdi" in self.args.backends:
            checks += [
                ("unbound-after-kill", check("killed-ftdi-run", "driver", "fault",
                                             r"no driver bound", "rozovuvivod-cli scan")),
                ("bound-after-scan", check("after-scan", "driver", "ok", r"ftdi_sio")),
            ]
        sensor = reports.get("sensor", (None, {}))
        s = sensor[1].get("sensor", {})
        timed = [c for c in s.get("commands", []) if c["exchanges"] == 50 and c["short_replies"] == 0]
        checks.append(("sensor-timed", (sensor[0] == 0 and s.get("identified") == 1 and len(timed) == 4,
                                        "exit %s, %s" % (sensor[0], json.dumps(s)))))
        last = events[-1][1] if events else None
        checks.append(("sensor-supply-off-last", (last == "clear" and s.get("supply_off_at_end") == 1,
                                                  "last RTS request %s" % last)))
        # Who programs the chip's latency timer (FTDI request 0x09): a write of 16 to
        # latency_timer, then the serial backend's opening with its low-latency request.
        requests = []
        if os.path.exists(self.trace):
            for line in open(self.trace, errors="replace"):
                m = re.search(r"@(\d+\.\d+):usb_serial_handle_control .*got control 0x4009, "
                              r"value 0x([0-9a-f]+)", line)
                if m:
                    requests.append((float(m.group(1)), int(m.group(2), 16)))
        spans = [("latency/write-16", "latency/open"), ("latency/open", "latency/opened"),
                 ("latency/opened", "latency/written-1")]
        seen = []
        for begin, end in spans:
            if begin in self.marks and end in self.marks:
                seen.append([v for t, v in requests
                             if self.marks[begin] <= t <= self.marks[end]])
            else:
                seen.append(None)
        log("latency timer requests to the chip: writing 16 to latency_timer %s; the serial "
            "backend's opening %s; writing 1 %s" % tuple(seen))
        checks.append(("latency-low-at-serial-open",
                       (seen[1] is not None and 1 in seen[1] and 16 in (seen[0] or []),
                        "requests %s" % seen)))
        failed = []
        for name, (ok, detail) in checks:
            line = "HOST doctor %s %s %s" % (name, "PASS" if ok else "FAIL", detail)
            log(line)
            if not ok:
                failed.append(line)
        return failed

    def judge(self, elapsed, qemu_status, qemu_out):
        console = open(self.console, errors="replace").read() if os.path.exists(self.console) else ""
        guest_lines = [l.strip() for l in console.splitlines()
                       if l.startswith(("CASE ", "VERDICT ", "GUEST "))]
        if not any(l.startswith("GUEST booted") for l in guest_lines):
            # QEMU refusing to start for want of memory or rights is this machine's limit; any
            # other way of not booting is ours to fix.
            if qemu_status != 0 and not console and HOST_LIMITS.search(qemu_out):
                raise Skip("QEMU could not start here: " + qemu_out.strip().replace("\n", " | "))
            log("the guest did not come up; console ends with:\n" +
                "\n".join(console.splitlines()[-20:]))
            return 1
        for l in guest_lines:
            log(l)
        events = self.rts_events()
        failed = [l for l in guest_lines if l.startswith("CASE ") and " FAIL " in l]
        for b in self.args.backends:
            if not any(l.startswith("VERDICT %s " % b) for l in guest_lines):
                failed.append("no verdict from the %s run" % b)
            checks = [
                ("rts-at-opening", self.opening_check(b, events, b + "/open", b + "/open-done")),
                ("rts-power-on", self.seen_check(events, b + "/power-on", b + "/power-off", "set")),
                ("rts-power-off", self.seen_check(events, b + "/power-off", b + "/power-done", "clear")),
                ("rts-silent-reset", self.seen_check(events, b + "/silent", b + "/silent-done", "clear")),
                ("rts-reopening", self.opening_check(b, events, b + "/replug", b + "/replug-done")),
                ("rts-release", self.seen_check(events, b + "/release", b + "/release-done", "clear")),
            ]
            if b == "serial":
                # Killed with the sensor on, the port's HUPCL cleared before (stty -hupcl): the
                # backend set it again, so the kernel's last close drops RTS.
                checks += [
                    ("kill9-powered", self.last_check(events, "serial-kill9/open", "serial-kill9", "set")),
                    ("kill9-rts-cleared-by-the-hang-up",
                     self.seen_check(events, "serial-kill9", "serial-kill9/done", "clear")),
                ]
            for name, (ok, detail) in checks:
                line = "HOST %s %s %s %s" % (b, name, "PASS" if ok else "FAIL", detail)
                log(line)
                if not ok:
                    failed.append(line)
        if "ftdi" in self.args.backends:
            failed += self.crash_checks(guest_lines, events)
        if self.args.cli:
            failed += self.doctor_checks(console, events)
        log("whole run %.1f s under %s (boot, %s)" % (elapsed, self.accel,
                                                     " and ".join(self.args.backends)))
        if failed:
            log("FAILED: %d" % len(failed))
            for f in failed:
                log("  " + f)
            return 1
        log("all cases passed")
        return 0


def main():
    p = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    p.add_argument("--guest", required=True, help="the guest check program")
    p.add_argument("--sim", required=True, help="the virtual sensor program")
    p.add_argument("--cli", help="rozovuvivod-cli, for its doctor on the emulated chip")
    p.add_argument("--backends", default="ftdi,serial")
    p.add_argument("--kernel-version", default=None)
    p.add_argument("--qemu", default="qemu-system-x86_64")
    p.add_argument("--bios", default="/usr/share/qemu/qboot.rom")
    p.add_argument("--accel", choices=["auto", "kvm", "tcg"], default="auto",
                   help="auto: KVM where /dev/kvm works, else TCG")
    p.add_argument("--timeout", type=int, default=240)
    p.add_argument("--paced", action="store_true",
                   help="the sensor answers at 19200 baud instead of at once")
    p.add_argument("--keep", help="keep the console, trace and initramfs in this directory")
    args = p.parse_args()
    args.backends = [b for b in args.backends.split(",") if b]
    if not shutil.which(args.qemu):
        print("SKIP-REASON no %s (package qemu-system-x86)" % args.qemu)
        return SKIP
    if args.bios and not os.path.exists(args.bios):
        args.bios = None
    if args.kernel_version is None:
        versions = sorted(os.path.basename(d) for d in glob.glob("/lib/modules/*")
                          if os.path.exists("/boot/vmlinuz-" + os.path.basename(d)))
        if not versions:
            print("SKIP-REASON no kernel with modules in /boot and /lib/modules "
                  "(package linux-image-amd64)")
            return SKIP
        args.kernel_version = versions[-1]
    work = args.keep or tempfile.mkdtemp(prefix="qemu-ftdi-")
    os.makedirs(work, exist_ok=True)
    for f in ("ctl.sock", "mon.sock"):
        if os.path.exists(os.path.join(work, f)):
            os.unlink(os.path.join(work, f))
    try:
        return Run(args, work).go()
    except Skip as s:
        print("SKIP-REASON " + str(s))
        return SKIP
    finally:
        if not args.keep:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
