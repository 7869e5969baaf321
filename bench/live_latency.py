#!/usr/bin/env python3
"""How long a line takes through the filter on a live pipe: writes a CRLF
line every 100 ms, waits for its LF to come out, and prints the median and
largest wait. A filter that held bytes back until more input came would
take 100 ms or more. With --into-file the output is a regular file (where
the filter gathers whole blocks), and the wait ends when the file holds the
line.

    bench/live_latency.py [--into-file] [BINARY ...]   (default: build/release/lfsqueeze)
"""
import os
import subprocess
import sys
import tempfile
import time

LINES = 30


def latencies(binary, into_file):
    out_file = tempfile.NamedTemporaryFile(prefix="lfsqueeze-latency-") if into_file else None
    child = subprocess.Popen([binary], stdin=subprocess.PIPE, stdout=out_file or subprocess.PIPE, bufsize=0)
    waits = []
    expected = 0  # bytes of output so far
    for i in range(LINES):
        line = b"line %d\r\n" % i
        expected += len(line) - 1
        started = time.monotonic()
        child.stdin.write(line)
        if out_file:
            while os.path.getsize(out_file.name) < expected:
                if time.monotonic() - started > 10:
                    sys.exit(f"{binary}: line {i} not in the file after 10 s")
                time.sleep(0.00005)
        else:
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


args = sys.argv[1:]
into_file = "--into-file" in args
binaries = [a for a in args if a != "--into-file"] or ["build/release/lfsqueeze"]
for binary in binaries:
    waits = latencies(binary, into_file)
    print(f"{binary}{' into a file' if into_file else ''}: {LINES} lines, one every 100 ms: "
          f"median {waits[LINES // 2]:.3f} ms, largest {waits[-1]:.3f} ms")
