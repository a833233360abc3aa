"""Fixtures: the C libraries the package ships, loaded through ctypes (the
references the module is held to), and small audio files."""
import ctypes
import os

import numpy as np
import pytest
import soundfile

import trieq

LIB = os.path.join(os.path.dirname(trieq.__file__), "_cli", "lib")

READ = ctypes.CFUNCTYPE(ctypes.c_int32, ctypes.c_void_p, ctypes.POINTER(ctypes.c_float), ctypes.c_int32)
ALLOC = ctypes.CFUNCTYPE(ctypes.c_void_p, ctypes.c_int32)
FREE = ctypes.CFUNCTYPE(None, ctypes.c_void_p)
PROGRESS = ctypes.CFUNCTYPE(None, ctypes.c_void_p, ctypes.c_float)
SWEEP = ctypes.CFUNCTYPE(ctypes.c_double, ctypes.c_void_p, ctypes.c_int32)


class FilterJob(ctypes.Structure):
    _fields_ = [("alloc", ALLOC), ("free", FREE), ("progress", PROGRESS), ("read", READ),
                ("write", READ), ("sweepFrequency", SWEEP), ("totalFrames", ctypes.c_int32),
                ("channels", ctypes.c_int16), ("reserved", ctypes.c_int16),
                ("sampleRate", ctypes.c_uint32), ("highShelfFreq", ctypes.c_float),
                ("highShelfGain", ctypes.c_int32), ("lowShelfFreq", ctypes.c_float),
                ("lowShelfGain", ctypes.c_int32), ("peakFreq", ctypes.c_float),
                ("peakGain", ctypes.c_int32), ("peakQ", ctypes.c_int32),
                ("context", ctypes.c_void_p)]


class CLibrary:
    """libtrieq.so.0 (_StartFilter) and libtrieq_eq.so.0, as a C host calls them."""

    def __init__(self):
        self.dll = ctypes.CDLL(os.path.join(LIB, "libtrieq.so.0"))
        self.eq = ctypes.CDLL(os.path.join(LIB, "libtrieq_eq.so.0"))
        e = self.eq
        e.trieq_eq_create.restype = ctypes.c_void_p
        e.trieq_eq_create.argtypes = [ctypes.c_double, ctypes.c_int]
        e.trieq_eq_destroy.argtypes = [ctypes.c_void_p]
        for name in ("trieq_eq_set_low_shelf", "trieq_eq_set_high_shelf"):
            getattr(e, name).argtypes = [ctypes.c_void_p, ctypes.c_double, ctypes.c_double]
        e.trieq_eq_set_peak.argtypes = [ctypes.c_void_p] + [ctypes.c_double] * 3
        e.trieq_eq_process.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_size_t]
        self._libc = ctypes.CDLL(None)
        self._libc.malloc.restype = ctypes.c_void_p
        self._libc.malloc.argtypes = [ctypes.c_size_t]
        self._libc.free.argtypes = [ctypes.c_void_p]

    def stream(self, x, rate, low=None, high=None, peak=None, chunk=None):
        """x (frames, channels) float32 through one trieq_eq, in calls of `chunk` frames."""
        y = np.ascontiguousarray(x, dtype=np.float32).copy()
        h = self.eq.trieq_eq_create(rate, y.shape[1])
        try:
            if low:
                assert self.eq.trieq_eq_set_low_shelf(h, *low) == 0
            if high:
                assert self.eq.trieq_eq_set_high_shelf(h, *high) == 0
            if peak:
                assert self.eq.trieq_eq_set_peak(h, *peak) == 0
            n = chunk or len(y)
            for s in range(0, len(y), n):
                part = y[s:s + n]
                self.eq.trieq_eq_process(h, part.ctypes.data, len(part))
        finally:
            self.eq.trieq_eq_destroy(h)
        return y

    def start_filter(self, x, rate, low=(1000.0, 0), high=(1000.0, 0), peak=(1000.0, 0, 1),
                     sweep=None):
        """x (frames, channels) through _StartFilter, read and written by ctypes callbacks."""
        x = np.ascontiguousarray(x, dtype=np.float32)
        frames, channels = x.shape
        out = np.zeros_like(x)
        pos = {"r": 0, "w": 0}

        def read(_, buf, n):
            k = min(n, frames - pos["r"])
            ctypes.memmove(buf, x[pos["r"]:].ctypes.data, k * channels * 4)
            pos["r"] += k
            return k

        def write(_, buf, n):
            ctypes.memmove(out[pos["w"]:].ctypes.data, buf, n * channels * 4)
            pos["w"] += n
            return n

        keep = [ALLOC(lambda n: self._libc.malloc(n)), FREE(lambda p: self._libc.free(p)),
                PROGRESS(lambda c, f: None), READ(read), READ(write),
                SWEEP(lambda c, p: sweep(p)) if sweep else SWEEP()]
        job = FilterJob(*keep, frames, channels, 0, rate, high[0], high[1], low[0], low[1],
                        peak[0], peak[1], peak[2], None)
        self.dll._StartFilter(ctypes.byref(job))
        return out


@pytest.fixture(scope="session")
def clib():
    return CLibrary()


def noise(frames, channels, seed=1):
    return np.random.default_rng(seed).standard_normal((frames, channels)).astype(np.float32) * 0.25


@pytest.fixture(scope="session")
def audio_files(tmp_path_factory):
    """Six small stereo WAVs (16-bit, so the command dithers) and one corrupt one."""
    folder = tmp_path_factory.mktemp("in")
    paths = []
    for i in range(6):
        p = folder / f"take{i}.wav"
        soundfile.write(p, noise(48000 + 977 * i, 2, seed=i), 48000, subtype="PCM_16")
        paths.append(str(p))
    bad = folder / "corrupt.wav"
    bad.write_bytes(b"RIFF\x24\x00\x00\x00WAVEfmt " + os.urandom(300))
    return paths, str(bad)
