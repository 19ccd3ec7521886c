#!/usr/bin/python3
"""An independent float reference for the inference layer: rebuilds a network
from its description (.param) and weights (.bin) in PyTorch and runs it.

  goldens MODEL_FOLDER OUT_FOLDER   writes the golden outputs the tests compare
                                    against (16x16 and 24x24 inputs, float64)
  tile MODEL THREADS SIZE REPEATS   times one tile of SIZE pixels (plus the
                                    tiles' 10-pixel context on every side)
  conv THREADS CIN COUT WIDTH REPEATS
                                    times one 3x3 convolution

Timings print one line "seconds=<median>", tiles also "peak_bytes=<growth of
the resident high-water mark in the first run>"; the benchmark of the
inference layer runs this script beside its own runs.
Needs Debian's python3-torch (scripts/deps.sh --bench installs it)."""

import struct
import sys
import time

import numpy as np
import torch
import torch.nn.functional as F

FLOAT16_TAG = 0x01306B47
FLOAT32_TAG = 0


def parse_param(text):
    lines = [l.split() for l in text.splitlines() if l.strip()]
    assert lines[0] == ["7767517"], "not a network description"
    layer_count = int(lines[1][0])
    layers = []
    for tokens in lines[2:2 + layer_count]:
        kind, name, n_in, n_out = tokens[0], tokens[1], int(tokens[2]), int(tokens[3])
        inputs = tokens[4:4 + n_in]
        outputs = tokens[4 + n_in:4 + n_in + n_out]
        keys = {}
        for pair in tokens[4 + n_in + n_out:]:
            key, value = pair.split("=", 1)
            key = int(key)
            if key <= -23300:
                parts = value.split(",")
                keys[-23300 - key] = [float(v) for v in parts[1:1 + int(parts[0])]]
            elif any(c in value for c in ".eE"):
                keys[key] = float(value)
            else:
                keys[key] = int(value)
        layers.append((kind, name, inputs, outputs, keys))
    return layers


class Weights:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def raw(self, count):
        values = np.frombuffer(self.data, dtype="<f4", count=count, offset=self.pos)
        self.pos += 4 * count
        return values.astype(np.float64)

    def tagged(self, count):
        (tag,) = struct.unpack_from("<I", self.data, self.pos)
        self.pos += 4
        if tag == FLOAT32_TAG:
            return self.raw(count)
        assert tag == FLOAT16_TAG, "unknown weight storage %#x" % tag
        values = np.frombuffer(self.data, dtype="<f2", count=count, offset=self.pos)
        self.pos += (2 * count + 3) // 4 * 4
        return values.astype(np.float64)


class Network:
    def __init__(self, param_path, bin_path, dtype):
        with open(param_path) as f:
            self.layers = parse_param(f.read())
        with open(bin_path, "rb") as f:
            weights = Weights(f.read())
        self.dtype = dtype
        self.tensors = {}
        for kind, name, inputs, outputs, keys in self.layers:
            if kind == "Convolution":
                cout, k = keys[0], keys[1]
                count = keys[6]
                w = weights.tagged(count).reshape(cout, count // (cout * k * k), k, k)
                b = weights.raw(cout) if keys.get(5, 0) else np.zeros(cout)
                self.tensors[name] = (torch.tensor(w, dtype=dtype), torch.tensor(b, dtype=dtype))
            elif kind == "PReLU":
                self.tensors[name] = torch.tensor(weights.raw(keys[0]), dtype=dtype)
        assert weights.pos == len(weights.data), "weights left over"

    def forward(self, x):
        blobs = {}
        for kind, name, inputs, outputs, keys in self.layers:
            ins = [blobs.pop(i) if sum(i in l[2] for l in self.layers) == 1 else blobs[i] for i in inputs]
            if kind == "Input":
                out = x
            elif kind == "Convolution":
                assert keys[1] == 3 and keys.get(4, 0) == 1, "only the networks' 3x3 form"
                w, b = self.tensors[name]
                out = F.conv2d(ins[0], w, b, padding=1)
                if keys.get(9, 0) == 2:
                    out = F.leaky_relu(out, keys[10][0])
                elif keys.get(9, 0) != 0:
                    raise ValueError("activation %d" % keys[9])
            elif kind == "PReLU":
                slope = self.tensors[name].view(1, -1, 1, 1)
                out = torch.where(ins[0] < 0, ins[0] * slope, ins[0])
            elif kind == "Eltwise":
                assert keys.get(0, 0) == 1, "only sums"
                coeffs = keys.get(1, [1.0] * len(ins))
                out = ins[0] * coeffs[0]
                for t, c in zip(ins[1:], coeffs[1:]):
                    out = out + t * c
            elif kind == "BinaryOp":
                assert keys.get(0, 0) == 0, "only sums"
                out = ins[0] + ins[1]
            elif kind == "Concat":
                out = torch.cat(ins, dim=1)
            elif kind == "Split":
                for o in outputs:
                    blobs[o] = ins[0]
                continue
            elif kind == "Interp":
                assert keys.get(0, 0) == 1, "only nearest"
                out = F.interpolate(ins[0], scale_factor=(keys[1], keys[2]), mode="nearest")
            elif kind == "PixelShuffle":
                out = F.pixel_shuffle(ins[0], keys[0])
            else:
                raise ValueError("layer type " + kind)
            blobs[outputs[0]] = out
        return blobs["output"]


def pattern(w, h, seed):
    """The tests' input texture: ramps and hard edges, values k/255."""
    y, x = np.mgrid[0:h, 0:w]
    planes = []
    for c in range(3):
        ramp = (x * 23 + y * 11 + c * 70 + seed * 31) % 256
        edge = ((x // 3 + y // 5 + c) % 2) * 90
        planes.append(((ramp + edge) % 256).astype(np.float32) / np.float32(255))
    return np.stack(planes)


def write_tensor(f, array):
    c, h, w = array.shape
    f.write(struct.pack("<iii", w, h, c))
    f.write(np.ascontiguousarray(array, dtype="<f4").tobytes())


def goldens(model_folder, out_folder):
    for model in ("realesrgan-x4fast", "realesrgan-x4plus"):
        net = Network("%s/%s.param" % (model_folder, model), "%s/%s.bin" % (model_folder, model), torch.float64)
        for size, seed in ((16, 1), (24, 2)):
            x = pattern(size, size, seed)
            with torch.no_grad():
                y = net.forward(torch.tensor(x, dtype=torch.float64).unsqueeze(0))[0].numpy()
            path = "%s/%s-%d.golden" % (out_folder, model, size)
            with open(path, "wb") as f:
                f.write(b"AMGOLD01")
                write_tensor(f, x)
                write_tensor(f, y)
            print(path)


def reset_peak_rss():
    """Resets the resident high-water mark, so that loading does not count."""
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")
    return peak_rss()


def peak_rss():
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    return -1


def timed(run, repeats):
    """Median seconds of repeated runs, after a first one has chosen the
    kernels and taken the memory."""
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        times.append(time.perf_counter() - start)
    return sorted(times)[len(times) // 2]


def tile(model, threads, size, repeats):
    torch.set_num_threads(threads)
    net = Network(model + ".param", model + ".bin", torch.float32)
    side = size + 20
    x = torch.tensor(np.stack([pattern(side, side, 3)]), dtype=torch.float32)
    base = reset_peak_rss()
    with torch.inference_mode():
        net.forward(x)
        peak = peak_rss() - base
        seconds = timed(lambda: net.forward(x), repeats)
    print("seconds=%.6f peak_bytes=%d" % (seconds, peak))


def conv(threads, cin, cout, width, repeats):
    torch.set_num_threads(threads)
    x = torch.rand(1, cin, width, width)
    w = torch.rand(cout, cin, 3, 3) - 0.5
    b = torch.rand(cout)
    with torch.inference_mode():
        F.conv2d(x, w, b, padding=1)
        seconds = timed(lambda: F.conv2d(x, w, b, padding=1), repeats)
    print("seconds=%.6f" % seconds)


def main(argv):
    if len(argv) == 3 and argv[0] == "goldens":
        goldens(argv[1], argv[2])
    elif len(argv) == 5 and argv[0] == "tile":
        tile(argv[1], int(argv[2]), int(argv[3]), int(argv[4]))
    elif len(argv) == 6 and argv[0] == "conv":
        conv(*(int(a) for a in argv[1:]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    torch.set_grad_enabled(False)
    main(sys.argv[1:])
