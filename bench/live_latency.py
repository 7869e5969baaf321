#!/usr/bin/env python3
"""How long a line takes through the filter on a live pipe: writes a CRLF
line every 100 ms, waits for its LF to come out, and prints the median and
largest wait. A filter that held bytes back until more input came would
take 100 ms or more.

    bench/live_latency.py [BINARY ...]      (default: build/release/lfsqueeze)
"""
import os
import subprocess
import sys
import time

LINES = 30


def latencies(binary):
    child = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
    waits = []
    for i in range(LINES):
        started = time.monotonic()
        child.stdin.write(b"line %d\r\n" % i)
        out = b""
        while not out.endswith(b"\n"):
            chunk = os.read(child.stdout.fileno(), 100)
            if not chunk:
                sys.exit(f"{binary}: output ended early")
            out += chunk
        waits.append((time.monotonic() - started) * 1000)
        time.sleep(0.1)
    child.stdin.close()
    if child.wait() != 0:
        sys.exit(f"{binary}: exit status {child.returncode}")
    return sorted(waits)


for binary in sys.argv[1:] or ["build/release/lfsqueeze"]:
    waits = latencies(binary)
    print(f"{binary}: {LINES} lines, one every 100 ms: median {waits[LINES // 2]:.3f} ms, largest {waits[-1]:.3f} ms")
