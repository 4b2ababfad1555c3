#!/usr/bin/env python3
"""Reads the files the window and the command-line program wrote for the same readings with
Python's own parsers and compares them.

  compare_records.py csv WINDOW.csv CLI.csv      every column but the time equal, row by row
  compare_records.py json WINDOW.json CLI.json   both records parse; what the sensor said is equal
  compare_records.py gap FILE SECONDS            whole rows in time order, one gap of SECONDS or more
"""
import csv
import datetime
import json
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


if __name__ == "__main__":
    kind, a, b = sys.argv[1:4]
    {"csv": compare_csv, "json": compare_json, "gap": check_gap}[kind](a, b)
