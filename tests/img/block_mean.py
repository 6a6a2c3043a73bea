#!/usr/bin/env python3
# Reference for the scaler's whole-factor reductions: each output channel is the floored mean of
# its fx x fy block (numpy). Usage: block_mean.py DIR; DIR/manifest has one line per job,
# "name width height fx fy channels"; DIR/name.in holds uint16 channels (row-major, channel
# last); DIR/name.out receives the means in the same layout.
import sys

import numpy as np

folder = sys.argv[1]
with open(folder + "/manifest") as manifest:
    for line in manifest:
        name, w, h, fx, fy, c = line.split()
        w, h, fx, fy, c = int(w), int(h), int(fx), int(fy), int(c)
        a = np.fromfile(folder + "/" + name + ".in", dtype="<u2").astype(np.int64).reshape(h, w, c)
        blocks = a.reshape(h // fy, fy, w // fx, fx, c).sum(axis=(1, 3))
        (blocks // (fx * fy)).astype("<u2").tofile(folder + "/" + name + ".out")
