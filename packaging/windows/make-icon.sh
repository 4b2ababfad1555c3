#!/usr/bin/env bash
# The Windows icon from the drawing: one PNG image a size, packed into an .ico (Windows reads
# PNG images inside an icon since Vista).   make-icon.sh DRAWING.svg OUT.ico
set -euo pipefail
svg=$1 out=$2
sizes=(16 20 24 32 40 48 64 256)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

le16() { printf "\\x$(printf %02x $(($1 & 255)))\\x$(printf %02x $(($1 >> 8 & 255)))"; }
le32() { le16 $(($1 & 65535)); le16 $(($1 >> 16 & 65535)); }

for s in "${sizes[@]}"; do rsvg-convert --width "$s" --height "$s" --output "$work/$s.png" "$svg"; done
{
    le16 0; le16 1; le16 ${#sizes[@]}
    offset=$((6 + 16 * ${#sizes[@]}))
    for s in "${sizes[@]}"; do
        bytes=$(stat -c %s "$work/$s.png")
        # Width and height 0 stand for 256.
        printf "\\x$(printf %02x $((s & 255)))\\x$(printf %02x $((s & 255)))\\x00\\x00"
        le16 1; le16 32; le32 "$bytes"; le32 "$offset"
        offset=$((offset + bytes))
    done
    for s in "${sizes[@]}"; do cat "$work/$s.png"; done
} >"$out.part"
mv "$out.part" "$out"
