#!/usr/bin/env bash
# The bash completion of rozovuvivod-cli, with the two helpers bash-completion would give it
# stubbed: what each partial command line completes to. The stubs set the variables for the
# sourced function to read; the file to source is the first argument.
# shellcheck disable=SC2034,SC2317,SC1090
set -uo pipefail
_init_completion() {
    words=("${COMP_WORDS[@]}")
    cword=$COMP_CWORD
    cur=${COMP_WORDS[COMP_CWORD]}
    prev=${COMP_WORDS[COMP_CWORD - 1]}
}
_filedir() { COMPREPLY=(FILES); }
. "$1"

failed=0
expect() { # expected completions joined by |, then the words of the line
    local want=$1
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$(($# - 1))
    COMPREPLY=()
    _rozovuvivod_cli
    local got
    got=$(IFS='|'; echo "${COMPREPLY[*]}")
    if [ "$got" != "$want" ]; then
        echo "FAILED: '$*' completes to '$got', not '$want'"
        failed=1
    fi
}

expect 'scan|identify|read|set-lower|set-upper|reset-limits|clear-limits|factory-defaults|restart|range|calibrate|session|doctor|history|report' \
    rozovuvivod-cli ''
expect 'read|reset-limits|restart|report' rozovuvivod-cli --adapter sim re
expect 'serial|sim' rozovuvivod-cli --adapter s
expect 'text|csv|json' rozovuvivod-cli --format ''
expect 'FILES' rozovuvivod-cli --output ''
expect '--count|--duration|--interval|--no-header|--append|--adapter|--port|--device|--serial|--format|--output|--log-file|--quiet|--history|--no-history|--no-user|--help|--version' \
    rozovuvivod-cli --quiet read --
expect '--zero-point' rozovuvivod-cli calibrate --z
expect '--sensor|--serial' rozovuvivod-cli doctor --se
expect '--since' rozovuvivod-cli history --si
expect '--technician' rozovuvivod-cli report --te
expect 'de|en' rozovuvivod-cli report --language ''
expect '' rozovuvivod-cli report --technician ''
expect '' rozovuvivod-cli history --until ''
expect 'FILES' rozovuvivod-cli --history ''
expect 'text|csv|json' rozovuvivod-cli -f ''
expect '' rozovuvivod-cli calibrate --timeout ''
expect '--max-duration' rozovuvivod-cli calibrate --m
expect '' rozovuvivod-cli calibrate --max-duration ''
expect 'reset-limits|restart' rozovuvivod-cli -a sim -o x.csv res

# Ports: the adapters' stable names and ttys of a /dev of the test's own, then any path.
dev=$(mktemp -d)
trap 'rm -rf "$dev"' EXIT
mkdir -p "$dev/serial/by-id"
touch "$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0" "$dev/ttyUSB0" "$dev/ttyUSB1" "$dev/ttyS0"
_rozovuvivod_cli_dev=$dev
expect "$dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A10K1234-if00-port0|$dev/ttyUSB0|$dev/ttyUSB1" \
    rozovuvivod-cli --port ''
expect "$dev/ttyUSB0|$dev/ttyUSB1" rozovuvivod-cli -p "$dev/ttyU"
expect "$dev/ttyS0" rozovuvivod-cli --port "$dev/ttyS"

expect '--record' rozovuvivod-cli calibrate --rec
expect 'FILES' rozovuvivod-cli calibrate --record ''
expect '' rozovuvivod-cli read --count ''
expect '4|4\ ...\ 20\ mA' rozovuvivod-cli range 4
expect '0\,5\ ...\ 4\,5\ V|0\,25\ ...\ 4\,75\ V' rozovuvivod-cli --port /dev/ttyUSB0 range 0,
expect '' rozovuvivod-cli set-lower ''
[ "$failed" -eq 0 ] && echo "completion: all as expected"
exit "$failed"
