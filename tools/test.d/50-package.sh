#!/usr/bin/env bash
# The Debian package: built by CPack in the build tree ($BUILD_DIR), read back with dpkg-deb and
# lintian, unpacked into a scratch root, its desktop entry and AppStream metadata validated, and
# the unpacked programs run from there. A program that this tree does not build yet is skipped
# and said so; one it builds must be in the package whole (binary, manual page, working).
# Checks read "condition && pass ... || fail ...": pass always succeeds, so fail runs only when the
# condition does not hold.
# shellcheck disable=SC2015
set -uo pipefail
cd "$(dirname "$0")/../.." || exit 1
top=$PWD
build=${BUILD_DIR:-$top/build}
[ -d "$build" ] && build=$(cd "$build" && pwd)
app_id=org.example.ivodar.rozovuvivod
programs=(rozovuvivod rozovuvivod-sim rozovuvivod-expert-code rozovuvivod-cli)

failed=0 ok=0 skipped=0
pass() { ok=$((ok + 1)); echo "ok: $*"; }
fail() { failed=$((failed + 1)); echo "FAILED: $*"; }
skip() { skipped=$((skipped + 1)); echo "SKIPPED: $*"; }
finish() {
    echo "package checks: $ok ok, $failed failed, $skipped skipped"
    [ "$failed" -eq 0 ]
    exit
}

missing_tools=()
for t in cpack dpkg-deb desktop-file-validate appstreamcli readelf; do
    command -v "$t" >/dev/null 2>&1 || missing_tools+=("$t")
done
if [ ${#missing_tools[@]} -gt 0 ]; then
    fail "missing tools: ${missing_tools[*]} (the packages in tools/deps/test-package.txt)"
    finish
fi
if [ ! -f "$build/CPackConfig.cmake" ] || [ ! -f "$build/packaging/programs.txt" ]; then
    fail "$build is not a configured build tree with the packaging rules"
    finish
fi

built=()
for p in "${programs[@]}"; do
    if grep -qx "$p" "$build/packaging/programs.txt"; then
        built+=("$p")
    else
        skip "$p: this tree has no target for it yet, so its binary, manual page and run checks"
    fi
done
is_built() { printf '%s\n' "${built[@]}" | grep -qx "$1"; }

scratch=$(mktemp -d "${TMPDIR:-/tmp}/rozovuvivod-package.XXXXXX")
sim_pid=
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null
    rm -rf "$scratch"
}
trap cleanup EXIT

# --- build -----------------------------------------------------------------------------------
rm -f "$build"/package/*.deb
if ! (cd "$build" && cpack -G DEB --config CPackConfig.cmake >"$scratch/cpack.log" 2>&1); then
    cat "$scratch/cpack.log"
    fail "cpack could not build the package"
    finish
fi
debs=("$build"/package/*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then
    fail "cpack left no single .deb in $build/package"
    finish
fi
deb=${debs[0]}
pass "built $(basename "$deb")"

# --- control data ----------------------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
echo "--- dpkg-deb -I"
dpkg-deb -I "$deb"
version=$(field Version)
[ "$(field Package)" = rozovuvivod ] && pass "package name rozovuvivod" ||
    fail "package name is '$(field Package)'"

depends=$(field Depends)
want_libs=()
is_built rozovuvivod && want_libs+=(libqt6core6 libqt6gui6 libqt6widgets6 libqt6serialport6 libftdi1-2 fonts-wine)
for lib in "${want_libs[@]}"; do
    grep -qE "(^|, )$lib( |,|$)" <<<"$depends" && pass "depends on $lib" ||
        fail "Depends lacks $lib: '$depends'"
done

# Every dependency must be one apt can resolve from the system's own package sources.
if apt-get install -s --no-install-recommends "$deb" >"$scratch/apt.log" 2>&1; then
    pass "apt resolves the dependencies"
else
    cat "$scratch/apt.log"
    fail "apt cannot install the package (dependencies)"
fi

# The package provisions nothing: no maintainer scripts, nothing below /etc.
scripts=$(dpkg-deb --ctrl-tarfile "$deb" | tar -t | sed 's|^\./||' |
    grep -xE 'preinst|postinst|prerm|postrm|config' || true)
[ -z "$scripts" ] && pass "no maintainer scripts" || fail "maintainer scripts: $scripts"

echo "--- dpkg-deb -c"
dpkg-deb -c "$deb" | tee "$scratch/contents" | awk '{print $1, $2, $NF}'
if grep -qE ' \./etc/' "$scratch/contents"; then
    fail "the package ships files below /etc (the expert code is the installer's to provision)"
else
    pass "nothing below /etc"
fi
if awk '$2 != "root/root"' "$scratch/contents" | grep -q .; then
    fail "files not owned by root/root"
else
    pass "every file owned by root/root"
fi

# --- lintian ---------------------------------------------------------------------------------
if command -v lintian >/dev/null 2>&1; then
    echo "--- lintian"
    lintian --display-info --pedantic "$deb" 2>&1 | grep -v 'running with root privileges' |
        tee "$scratch/lintian"
    errors=$(grep -c '^E:' "$scratch/lintian" || true)
    warnings=$(grep -c '^W:' "$scratch/lintian" || true)
    [ "$errors" -eq 0 ] && pass "lintian: no errors ($warnings warnings)" ||
        fail "lintian: $errors errors"
else
    skip "lintian is not installed"
fi

# --- the unpacked tree -----------------------------------------------------------------------
root=$scratch/root
dpkg -x "$deb" "$root"
usr=$root/usr

has() { # description, path below the root
    [ -e "$root/$2" ] && pass "$1" || fail "$1: /$2 is missing"
}
for p in "${built[@]}"; do
    has "program $p" "usr/bin/$p"
    has "manual page of $p" "usr/share/man/man1/$p.1.gz"
done
has "copyright" usr/share/doc/rozovuvivod/copyright
copyright=$usr/share/doc/rozovuvivod/copyright
if head -n1 "$copyright" 2>/dev/null |
    grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' &&
    grep -qx 'License: GPL-3+' "$copyright" &&
    grep -qF '/usr/share/common-licenses/GPL-3' "$copyright"; then
    pass "copyright: machine-readable, GPL-3+"
else
    fail "copyright is not the machine-readable file with the GPL-3+ licence"
fi
has "changelog" usr/share/doc/rozovuvivod/changelog.gz
has "scalable icon" "usr/share/icons/hicolor/scalable/apps/$app_id.svg"

png_size() { # width x height from the PNG header
    local b
    read -ra b <<<"$(od -An -tu1 -j16 -N8 "$1")"
    echo "$(((b[0] << 24) | (b[1] << 16) | (b[2] << 8) | b[3]))x$(((b[4] << 24) | (b[5] << 16) | (b[6] << 8) | b[7]))"
}
for size in 16 22 24 32 48 64 128 256; do
    png=$usr/share/icons/hicolor/${size}x${size}/apps/$app_id.png
    if [ ! -f "$png" ]; then
        fail "icon ${size}x${size}: missing (rsvg-convert, package librsvg2-bin, renders it)"
    elif [ "$(png_size "$png")" != "${size}x${size}" ]; then
        fail "icon ${size}x${size}: the PNG is $(png_size "$png")"
    else
        pass "icon ${size}x${size}"
    fi
done

# The udev rule: every line a comment or a rule of comma-separated KEY=="value" matches and
# KEY+="value" assignments (udevadm verify is younger than Debian 12's udev), the two rules that
# tag the FTDI adapter's tty and its USB device for the user at the seat, the two that tell
# ModemManager to leave them alone and the one that sets the latency timer to 1 ms.
rules=$usr/lib/udev/rules.d/70-rozovuvivod.rules
if [ -f "$rules" ]; then
    key='[A-Z_]+(\{[A-Za-z0-9_.-]+\})?'
    pair="$key(==|!=|=|\+=|-=|:=)\"[^\"]*\""
    malformed=$(grep -vE '^\s*(#.*)?$' "$rules" | grep -vxE "$pair(, $pair)*" || true)
    [ -z "$malformed" ] && pass "udev rule: every line well-formed" ||
        fail "udev rule: malformed lines: $malformed"
    for wanted in 'SUBSYSTEM=="tty", ATTRS{idVendor}=="0403", TAG+="uaccess"' \
        'SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="0403", TAG+="uaccess"' \
        'SUBSYSTEM=="tty", ATTRS{idVendor}=="0403", ENV{ID_MM_DEVICE_IGNORE}="1"' \
        'SUBSYSTEM=="usb", ENV{DEVTYPE}=="usb_device", ATTR{idVendor}=="0403", ENV{ID_MM_DEVICE_IGNORE}="1"' \
        'ACTION=="add", SUBSYSTEM=="usb-serial", DRIVER=="ftdi_sio", ATTRS{idVendor}=="0403", ATTR{latency_timer}="1"'; do
        grep -qxF "$wanted" "$rules" && pass "udev rule: $wanted" || fail "udev rule lacks: $wanted"
    done
else
    fail "udev rule /usr/lib/udev/rules.d/70-rozovuvivod.rules is missing"
fi

desktop=$usr/share/applications/$app_id.desktop
if [ -f "$desktop" ]; then
    desktop-file-validate "$desktop" && pass "desktop-file-validate" || fail "desktop-file-validate"
    for key in 'Name' 'Comment' 'Comment\[de\]' 'GenericName\[de\]'; do
        grep -qE "^$key=." "$desktop" || fail "desktop entry has no $key"
    done
    icon=$(sed -n 's/^Icon=//p' "$desktop")
    [ "$icon" = "$app_id" ] && pass "desktop entry names the icon" || fail "Icon=$icon"
    if is_built rozovuvivod; then
        exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$desktop")
        [ -x "$usr/bin/$exec_name" ] && pass "desktop entry starts /usr/bin/$exec_name" ||
            fail "Exec=$exec_name is not in the package"
    fi
else
    fail "desktop entry /usr/share/applications/$app_id.desktop is missing"
fi

metainfo=$usr/share/metainfo/$app_id.metainfo.xml
if [ -f "$metainfo" ]; then
    # --strict: infos and pedantic hints fail as well.
    appstreamcli validate --no-net --strict --pedantic --explain "$metainfo" &&
        pass "appstreamcli validate --strict" || fail "appstreamcli validate --strict"
    grep -q '<summary xml:lang="de">' "$metainfo" && grep -q '<summary>' "$metainfo" &&
        pass "metadata summary in English and German" || fail "metadata lacks a summary language"
    grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" &&
        pass "metadata launches the desktop entry" || fail "metadata names no launchable $app_id.desktop"
    grep -q '<screenshot' "$metainfo" && pass "metadata has a screenshot" || fail "metadata has no screenshot"
    grep -q '<project_license>GPL-3.0-or-later</project_license>' "$metainfo" &&
        pass "metadata licence GPL-3.0-or-later" || fail "metadata names no project licence GPL-3.0-or-later"
else
    fail "AppStream metadata /usr/share/metainfo/$app_id.metainfo.xml is missing"
fi

# One version everywhere a release has to change it.
release=$(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" 2>/dev/null | head -1)
logged=$(zcat "$usr/share/doc/rozovuvivod/changelog.gz" 2>/dev/null | sed -n '1s/^[^(]*(\([^)]*\)).*/\1/p')
[ "$release" = "$version" ] && pass "metadata release $release" ||
    fail "metadata's latest release is '$release', the package $version"
[ "$logged" = "$version" ] && pass "changelog version $logged" ||
    fail "changelog's top entry is '$logged', the package $version"
for p in "${built[@]}"; do
    page=$usr/share/man/man1/$p.1.gz
    [ -f "$page" ] || continue
    zcat "$page" | grep -q "^\.TH .*\"Rozovuv Ivod $version\"" && pass "manual page of $p: $version" ||
        fail "manual page of $p does not say version $version"
    if command -v man >/dev/null 2>&1; then
        warnings=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
        [ -z "$warnings" ] && pass "manual page of $p renders without warnings" ||
            fail "manual page of $p: $warnings"
    fi
    # What man -k and whatis index: the NAME line parsed as mandb parses it.
    if command -v lexgrog >/dev/null 2>&1; then
        lexgrog "$page" 2>&1 | grep -q ": \"$p - " && pass "manual page of $p: lexgrog reads its NAME" ||
            fail "manual page of $p: lexgrog says $(lexgrog "$page" 2>&1)"
    fi
    # Every option of the command-line page with an argument heads a paragraph of its own: none
    # runs into the paragraph before it.
    if [ "$p" = rozovuvivod-cli ]; then
        zcat "$page" | awk '/^\.BI \\-/ && prev !~ /^\.TP/ {bad=1} {prev=$0} END {exit bad}' &&
            pass "manual page of $p: every option has its paragraph" ||
            fail "manual page of $p: an option without its .TP"
    fi
    # An option and its argument stay on one line of the synopsis at any width.
    if command -v man >/dev/null 2>&1; then
        broken=
        for width in 60 80 100; do
            LC_ALL=C.UTF-8 MANWIDTH=$width man -E UTF-8 -l "$page" 2>/dev/null | col -b |
                sed -n '/^SYNOPSIS/,/^DESCRIPTION/p' | grep -qE '\[-[a-zA-Z-]+ *$' && broken+=" $width"
        done
        [ -z "$broken" ] && pass "manual page of $p: the synopsis keeps options with their arguments" ||
            fail "manual page of $p: an option parted from its argument at width$broken"
    fi
done

# The maker the Info page names is the one the package names.
maker=$(sed -n 's/.*kMakerName = "\([^"]*\)".*/\1/p' window/maker.h 2>/dev/null)
if [ -z "$maker" ]; then
    skip "the maker's name: window/maker.h names none"
else
    grep -qF "$maker" <<<"$(field Maintainer)" && pass "maintainer is $maker" ||
        fail "Maintainer '$(field Maintainer)' is not $maker"
    grep -qF "<developer_name>$maker</developer_name>" "$metainfo" 2>/dev/null &&
        pass "metadata names $maker" || fail "the metadata's developer is not $maker"
    grep -qF "$maker" "$usr/share/doc/rozovuvivod/copyright" 2>/dev/null &&
        pass "copyright names $maker" || fail "the copyright file does not name $maker"
fi

# --- the unpacked programs -------------------------------------------------------------------
# Qt comes from the system, so nothing may point back into the build tree.
for p in "${built[@]}"; do
    bin=$usr/bin/$p
    [ -x "$bin" ] || continue
    if readelf -d "$bin" | grep -qE 'RPATH|RUNPATH'; then
        fail "$p carries a library search path: $(readelf -d "$bin" | grep -E 'RPATH|RUNPATH')"
    elif ldd "$bin" | grep -q 'not found'; then
        fail "$p misses libraries: $(ldd "$bin" | grep 'not found' | tr -s ' \t\n' ' ')"
    else
        pass "$p links only system libraries"
    fi
done

if is_built rozovuvivod && [ -x "$usr/bin/rozovuvivod" ]; then
    mkdir -m 700 "$scratch/runtime"
    run_tool() {
        env -u LD_LIBRARY_PATH QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$scratch/runtime" \
            "$usr/bin/rozovuvivod" "$@" 2>"$scratch/tool-stderr"
    }
    out=$(run_tool --version)
    [ "$out" = "rozovuvivod $version" ] && pass "rozovuvivod --version: $out" ||
        fail "rozovuvivod --version said '$out' ($(cat "$scratch/tool-stderr")), expected 'rozovuvivod $version'"
    help=$(run_tool --help)
    page=$(zcat "$usr/share/man/man1/rozovuvivod.1.gz" 2>/dev/null)
    while read -r option; do
        grep -qF -- "${option//-/\\-}" <<<"$page" && pass "manual page documents $option" ||
            fail "rozovuvivod --help offers $option, the manual page does not"
    done < <(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u)
fi

if is_built rozovuvivod-expert-code && [ -x "$usr/bin/rozovuvivod-expert-code" ]; then
    conf=$scratch/xdg
    if printf 'Qz7k\n' | "$usr/bin/rozovuvivod-expert-code" --config-dir "$conf" >/dev/null &&
        [ -s "$conf/RozovuvIvod/expert.ini" ] && ! grep -q 'Qz7k' "$conf/RozovuvIvod/expert.ini"; then
        pass "rozovuvivod-expert-code writes a hash file"
    else
        fail "rozovuvivod-expert-code did not write RozovuvIvod/expert.ini (or wrote the code in clear)"
    fi
fi

if is_built rozovuvivod-cli && [ -x "$usr/bin/rozovuvivod-cli" ]; then
    cli=$usr/bin/rozovuvivod-cli
    run_cli() { env -u LD_LIBRARY_PATH -u DISPLAY -u WAYLAND_DISPLAY "$cli" "$@" 2>"$scratch/cli-stderr"; }
    out=$(run_cli --version)
    [ "$out" = "rozovuvivod-cli $version" ] && pass "rozovuvivod-cli --version: $out" ||
        fail "rozovuvivod-cli --version said '$out' ($(cat "$scratch/cli-stderr"))"
    # No widgets: it runs where there is no display. Qt Gui draws the report's PDF only, on a
    # platform that needs no display; every other command starts no platform at all.
    gui=$(readelf -d "$cli" | grep -oE 'libQt6Widgets[^]]*' | tr '\n' ' ')
    [ -z "$gui" ] && pass "rozovuvivod-cli links no widgets library" || fail "rozovuvivod-cli links $gui"
    out=$(run_cli --history "$scratch/cli-history.sqlite" --adapter sim --format json identify)
    grep -q '"serial":"' <<<"$out" && pass "rozovuvivod-cli identifies the virtual sensor" ||
        fail "rozovuvivod-cli --adapter sim identify said '$out' ($(cat "$scratch/cli-stderr"))"
    serial=$(grep -oE '"serial":"[^"]*"' <<<"$out" | head -1 | cut -d'"' -f4)
    QT_QPA_PLATFORM=xcb run_cli --history "$scratch/cli-history.sqlite" report --serial "$serial" \
        -o "$scratch/report.pdf" &&
        [ "$(head -c 5 "$scratch/report.pdf" 2>/dev/null)" = "%PDF-" ] &&
        pass "rozovuvivod-cli report: a PDF without a display, from the packaged program" ||
        fail "rozovuvivod-cli report made no PDF ($(cat "$scratch/cli-stderr"))"
    help=$(run_cli --help)
    page=$(zcat "$usr/share/man/man1/rozovuvivod-cli.1.gz" 2>/dev/null)
    while read -r option; do
        grep -qF -- "${option//-/\\-}" <<<"$page" && pass "manual page of rozovuvivod-cli documents $option" ||
            fail "rozovuvivod-cli --help offers $option, the manual page does not"
    done < <(grep -oE -- '--[a-z][a-z-]+' <<<"$help" | sort -u)
    completion=$usr/share/bash-completion/completions/rozovuvivod-cli
    [ -f "$completion" ] && bash -n "$completion" && pass "bash completion of rozovuvivod-cli" ||
        fail "bash completion /usr/share/bash-completion/completions/rozovuvivod-cli missing or broken"
fi

if is_built rozovuvivod-sim && [ -x "$usr/bin/rozovuvivod-sim" ]; then
    mkfifo "$scratch/sim-in"
    "$usr/bin/rozovuvivod-sim" <"$scratch/sim-in" >"$scratch/sim-out" 2>&1 &
    sim_pid=$!
    exec 3>"$scratch/sim-in"
    pty=
    for _ in $(seq 50); do
        pty=$(head -n1 "$scratch/sim-out")
        [ -n "$pty" ] && break
        sleep 0.1
    done
    [ -n "$pty" ] && [ -c "$pty" ] && pass "rozovuvivod-sim serves $pty" ||
        fail "rozovuvivod-sim gave no pseudo-terminal: $(cat "$scratch/sim-out")"
    exec 3>&-
    kill "$sim_pid" 2>/dev/null
    wait "$sim_pid" 2>/dev/null
    sim_pid=
fi

finish
