#!/usr/bin/env python3
"""Reads the files the window and the command-line program wrote for the same readings with
Python's own parsers and compares them.

  compare_records.py csv WINDOW.csv CLI.csv      every column but the time equal, row by row
  compare_records.py json WINDOW.json CLI.json   both records parse; what the sensor said is equal
  compare_records.py gap FILE SECONDS            whole rows in time order, one gap of SECONDS or more
  compare_records.py sent RECORDING.csv PEER.json TREND.csv
                                                 every row holds what the sensor sent in its cycle
                                                 and nothing else; the trend's export the same
"""
import csv
import datetime
import json
import re
import struct
import sys


def times(rows):
    return [datetime.datetime.strptime(r["time"], "%Y-%m-%dT%H:%M:%S.%fZ") for r in rows]


def compare_csv(window_path, cli_path):
    with open(window_path, newline="", encoding="utf-8") as f:
        window = list(csv.DictReader(f))
        window_header = list(window[0].keys()) if window else []
    with open(cli_path, newline="", encoding="utf-8") as f:
        cli = list(csv.DictReader(f))
        cli_header = list(cli[0].keys()) if cli else []
    if not window or window_header != cli_header:
        sys.exit(f"headers differ: {window_header} against {cli_header}")
    if len(window) != len(cli):
        sys.exit(f"{len(window)} rows against {len(cli)}")
    # Time columns differ by nature (the clock at each cycle); the rest is the readings.
    clock_columns = {"time", "elapsed_s"}
    for i, (w, c) in enumerate(zip(window, cli)):
        for key in window_header:
            if key not in clock_columns and w[key] != c[key]:
                sys.exit(f"row {i + 1}, {key}: {w[key]!r} against {c[key]!r}")
    for name, rows in (("window", window), ("cli", cli)):
        t = times(rows)
        if any(b < a for a, b in zip(t, t[1:])):
            sys.exit(f"{name}: time runs backwards")
    print(f"{len(window)} rows, {len(window_header)} columns equal")


def compare_json(window_path, cli_path):
    records = []
    for path in (window_path, cli_path):
        with open(path, encoding="utf-8") as f:
            records.append(json.load(f))
    window, cli = records
    for key in ("identification", "serial", "range_code", "range", "log", "zero_point_set"):
        if window.get(key) != cli.get(key):
            sys.exit(f"{key}: {window.get(key)!r} against {cli.get(key)!r}")
    for name, r in (("window", window), ("cli", cli)):
        for key in ("record_written", "calibration_started", "calibration_ended", "zero_point_time"):
            datetime.datetime.strptime(r[key], "%Y-%m-%dT%H:%M:%S.%fZ")
        if not r["zero_point_set"] or not r["log"].endswith("A"):
            sys.exit(f"{name}: zero point not set or log cut short")
    print(f"records equal in {len(window)} keys")


def check_gap(path, seconds):
    with open(path, newline="", encoding="utf-8") as f:
        reader = csv.reader(f)
        header = next(reader)
        rows = list(reader)
    if any(len(r) != len(header) for r in rows):
        sys.exit("a row with missing columns")
    t = times([dict(zip(header, r)) for r in rows])
    steps = [(b - a).total_seconds() for a, b in zip(t, t[1:])]
    if any(s < 0 for s in steps):
        sys.exit("time runs backwards")
    if not steps or max(steps) < float(seconds):
        sys.exit(f"no gap of {seconds} s in {len(rows)} rows (largest {max(steps, default=0)} s)")
    print(f"{len(rows)} rows, largest gap {max(steps):.3f} s")


# The protocol read from the bytes here, not through the tool's code: the awaited reply lengths,
# the field positions and C's atol.
AWAITED = {"z": 25, "G11": 8, "G12": 8, "i": 3}


def atol(data):
    m = re.match(rb"[ \t\n\v\f\r]*([+-]?[0-9]+)", data)
    return int(m.group(1)) if m else 0


def sent_row(cycle):
    """The row a cycle's replies make: a field only where all its bytes came (the virtual sensor
    sends no zero bytes, which would end a field early); None for a field that did not come."""
    reply = {c: bytes.fromhex(cycle.get(c, "")) for c in AWAITED}

    def field(command, pos, length):
        data = reply[command]
        return data[pos:pos + length] if len(data) >= pos + length else None

    def flag(bits, mask):
        return None if bits is None else ("1" if bits & mask else "0")

    row = {}
    for key, pos in (("device", 0), ("position", 7), ("output", 14)):
        f = field("z", pos, 6)
        row[key] = None if f is None else str(atol(f))
    flags = field("z", 21, 3)
    if flags is not None and flags[2:3] == b">":
        flags = flags[:2]
    row["flags"] = None if flags is None else flags.decode("latin-1")
    g11 = field("G11", 0, 7)
    inputs = None if g11 is None else atol(g11)
    row["input1"], row["input2"] = flag(inputs, 0x11), flag(inputs, 0x22)
    g12 = field("G12", 0, 7)
    if g12 is None:
        row["supply_v"] = None
    else:
        volts = struct.unpack("f", struct.pack("f", atol(g12) * 0.037434896 + 0.2))[0]
        row["supply_v"] = f"{volts:.1f}"
    i = field("i", 0, 1)
    errors = None if i is None else atol(i)
    row["lower_underrun"] = flag(errors, 1)
    row["upper_exceeded"] = flag(errors, 2)
    row["hardware_error"] = flag(errors, 4)
    whole = all(len(reply[c]) == n for c, n in AWAITED.items())
    row["replies"] = "whole" if whole else "short"
    return row


def check_sent(recording_path, peer_path, trend_path):
    with open(recording_path, newline="", encoding="utf-8") as f:
        rows = list(csv.DictReader(f))
    with open(peer_path, encoding="utf-8") as f:
        cycles = json.load(f)["cycles"]
    with open(trend_path, newline="", encoding="utf-8") as f:
        trend = list(csv.DictReader(f))
    # The peer may have begun one more cycle than the recording ended.
    if not rows or len(cycles) not in (len(rows), len(rows) + 1):
        sys.exit(f"{len(rows)} rows against {len(cycles)} cycles the sensor was asked")
    expected = [sent_row(c) for c in cycles[:len(rows)]]
    short = sum(1 for e in expected if e["replies"] == "short")
    faults = []
    never_sent = 0
    rows_never_sent = 0
    for n, (row, e) in enumerate(zip(rows, expected), 1):
        stale = 0
        for key, value in e.items():
            got = row.get(key)
            if value is None and got:
                stale += 1
            if got != (value or ""):
                faults.append(f"row {n}, {key}: {got!r}, the sensor sent {value!r}")
        never_sent += stale
        rows_never_sent += stale > 0
    # The trend: a value and its limit marks in cycles whose replies were whole, a gap in the others.
    series = list(trend[0].keys())[1] if trend else "device"
    trend_values = 0
    if len(trend) != len(rows):
        faults.append(f"{len(trend)} trend samples against {len(rows)} rows")
    for n, (sample, e) in enumerate(zip(trend, expected), 1):
        keys = (series, "lower_underrun", "upper_exceeded")
        want = [e[k] if e["replies"] == "whole" else "" for k in keys]
        got = [sample[k] for k in keys]
        if e["replies"] == "short" and any(got):
            trend_values += 1
        if got != want:
            faults.append(f"trend sample {n}: {got}, the sensor sent {want}")
    print(f"{len(rows)} rows, {short} of them over short replies; {never_sent} fields in "
          f"{rows_never_sent} rows recorded that the sensor never sent; {trend_values} trend "
          f"samples over short replies exported with values")
    if faults:
        sys.exit("\n".join(faults[:12] + ([f"... {len(faults) - 12} more"] if len(faults) > 12 else [])))


if __name__ == "__main__":
    kind, args = sys.argv[1], sys.argv[2:]
    {"csv": compare_csv, "json": compare_json, "gap": check_gap, "sent": check_sent}[kind](*args)
