#!/usr/bin/env python3
"""Writes samples/demo.vfp: a made-up release with a made-up code image.

The image is 3000 bytes: code-like bytes, then a run of 0xFF (an empty block the
loader skips), then more bytes, so a run shows written and skipped blocks."""
import os
import random

HEADER = (
    "<REVISION>\r\n"
    "VELDRANE demo firmware 1.0.0 (sample, not for real printers)\r\n"
    "<END REVISION>\r\n"
    "<DEVICE SETUP>\r\n"
    "Print head: demo\r\n"
    "Paper width: 80 mm\r\n"
    "<END DEVICE SETUP>\r\n"
    "<CODE>\r\n"
)

rng = random.Random(2329)
image = bytes(rng.randrange(256) for _ in range(1024)) + b"\xff" * 256 + \
    bytes(rng.randrange(256) for _ in range(1720))
out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "demo.vfp")
with open(out, "wb") as f:
    f.write(HEADER.encode("ascii") + image)
