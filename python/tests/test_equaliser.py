"""The module against the C library: the same bits, the layouts it takes and
refuses, the GIL released, the library's results as exceptions."""
import threading
import time

import numpy as np
import pytest

import trieq
from conftest import noise

BANDS = dict(low=(100.0, 6.0), high=(8000.0, -4.0), peak=(1000.0, -6.0, 2.0))


def make(rate, channels, layout="channels_last", **bands):
    return trieq.Equaliser(rate, channels, layout=layout, low_shelf=bands.get("low"),
                           high_shelf=bands.get("high"), peak=bands.get("peak"))


@pytest.mark.parametrize("channels,chunks", [
    (1, [20000]), (1, [1, 2, 3, 4095, 4097, 7]), (2, [256] * 40), (2, [0, 63, 65, 511, 4096]),
    (3, [5000, 1, 9000]), (8, [777] * 10),
])
@pytest.mark.parametrize("layout", ["channels_last", "channels_first"])
def test_same_bits_as_the_streaming_library(clib, channels, chunks, layout):
    x = noise(sum(chunks), channels, seed=channels)
    want = clib.stream(x, 44100.0, **BANDS)
    eq = make(44100.0, channels, layout, **BANDS)
    y = x.copy() if layout == "channels_last" else np.ascontiguousarray(x.T)
    start = 0
    for n in chunks:
        part = y[start:start + n] if layout == "channels_last" else y[:, start:start + n]
        assert eq.process(part) is part  # in place, the caller's own array back
        start += n
    got = y if layout == "channels_last" else y.T
    assert got.tobytes() == want.tobytes()


def sweep_log(frames, lo=200.0, hi=5000.0):
    blocks = max(1, -(-frames // trieq.BLOCK_FRAMES) - 1)
    return lambda pos: lo * (hi / lo) ** ((pos // trieq.BLOCK_FRAMES) / blocks)


@pytest.mark.parametrize("channels", [1, 2])
@pytest.mark.parametrize("job", [
    dict(low=(120.0, 6), high=(9000.0, -3), peak=(1000.0, 9, 6)),
    dict(peak=(1000.0, 9, 6), sweep=True),
    dict(low=(300.0, -12), high=(3000.0, 5), sweep=True),
    dict(peak=(1000.0, 30, 2)),                      # refused design: a pass-through section
    dict(low=(150.0, 4), sweep=lambda pos: [0.0, float("nan"), 1e30, -5.0, 700.0][pos // 4096 % 5]),
    dict(),                                          # every band off: the input bit for bit
])
def test_start_filter_same_bits_as_the_library(clib, channels, job):
    frames = 4096 * 5 + 123
    x = noise(frames, channels, seed=7)
    x[::997] = -0.0
    sweep = job.get("sweep")
    if sweep is True:
        sweep = sweep_log(frames)
    bands = {k: job[k] for k in ("low", "high", "peak") if k in job}
    want = clib.start_filter(x, 48000, sweep=sweep, **bands)
    seen = []
    got = trieq.start_filter(x if channels == 2 else x[:, 0], 48000, low_shelf=bands.get("low"),
                             high_shelf=bands.get("high"), peak=bands.get("peak"),
                             sweep=(lambda p: seen.append(p) or sweep(p)) if sweep else None)
    assert got.reshape(want.shape).tobytes() == want.tobytes()
    if sweep:
        assert seen == list(range(0, frames, trieq.BLOCK_FRAMES))


def test_a_swept_stream_is_the_equaliser_redesigned_every_block(clib):
    frames = 4096 * 6
    x = noise(frames, 2, seed=3)
    sweep = sweep_log(frames)
    want = trieq.start_filter(x, 48000, peak=(1000.0, 9, 6), sweep=sweep)
    eq = trieq.Equaliser(48000, 2)
    y = x.copy()
    for s in range(0, frames, 4096):
        eq.set_peak(float(np.float32(sweep(s))), 9, 6)
        eq.process(y[s:s + 4096])
    assert y.tobytes() == want.tobytes()


def test_start_filter_callbacks_raise_and_end_the_run():
    x = noise(4096 * 4, 1)[:, 0]
    calls = []

    def sweep(pos):
        calls.append(pos)
        if pos == 4096:
            raise KeyError("from the sweep")
        return 1000.0

    with pytest.raises(KeyError, match="from the sweep"):
        trieq.start_filter(x, 48000, peak=(1000.0, 6, 2), sweep=sweep)
    assert calls == [0, 4096]
    with pytest.raises(TypeError, match="number"):
        trieq.start_filter(x, 48000, peak=(1000.0, 6, 2), sweep=lambda p: "fast")
    fractions = []
    trieq.start_filter(x, 48000, progress=fractions.append)
    assert fractions == [0.0, 0.25, 0.5, 0.75]


def test_start_filter_in_place_and_its_refusals():
    x = noise(10000, 2)
    want = trieq.start_filter(x, 44100, low_shelf=(100.0, 6))
    assert trieq.start_filter(x, 44100, low_shelf=(100.0, 6), out=x) is x
    assert x.tobytes() == want.tobytes()
    for bad, err in [(noise(100, 3), ValueError), (x.astype(np.float64), TypeError),
                     (np.asfortranarray(x), ValueError)]:
        with pytest.raises(err):
            trieq.start_filter(bad, 44100)
    with pytest.raises(ValueError, match="whole number"):
        trieq.start_filter(x, 44100, low_shelf=(100.0, 1.5))
    for not_an_array in [5, b"x" * 100, [0.0] * 20000, None.__class__]:
        with pytest.raises(TypeError, match="out must be a numpy array"):
            trieq.start_filter(x, 44100, out=not_an_array)


def strided(x):
    big = np.zeros((x.shape[0] * 2,) + x.shape[1:], np.float32)
    return big[::2]


@pytest.mark.parametrize("layout,channels,make_array,err,match", [
    ("channels_last", 2, lambda x: x.astype(np.float64), TypeError, "float32"),
    ("channels_last", 2, lambda x: x.astype(np.int16), TypeError, "float32"),
    ("channels_last", 2, lambda x: x.astype(">f4"), TypeError, "byte order"),
    ("channels_last", 2, lambda x: x.T, ValueError, r"expected shape \(frames, 2\)"),
    ("channels_last", 2, lambda x: np.asfortranarray(x), ValueError, "interleaved frames"),
    ("channels_last", 2, strided, ValueError, "strides"),
    ("channels_first", 2, lambda x: x, ValueError, r"expected shape \(2, frames\)"),
    ("channels_first", 2, lambda x: x.T, ValueError, "contiguous"),
    ("channels_last", 1, lambda x: x[::2, 0], ValueError, "contiguous"),
    ("channels_last", 2, lambda x: x[:, 0], ValueError, "mono"),
    ("channels_last", 2, lambda x: x[None], ValueError, "dimension"),
    ("channels_last", 2, lambda x: np.frombuffer(x.tobytes(), np.float32).reshape(x.shape),
     ValueError, "read-only"),
])
def test_arrays_refused_with_what_is_taken(layout, channels, make_array, err, match):
    x = noise(1000, channels)
    eq = trieq.Equaliser(48000, channels, layout=layout, peak=(1000, 6, 2))
    with pytest.raises(err, match=match):
        eq.process(make_array(x))


@pytest.mark.parametrize("layout,make_array", [
    ("channels_last", lambda: np.zeros((0, 2), np.float32)),
    ("channels_last", lambda: np.empty((0, 2), np.float32)),
    ("channels_last", lambda: noise(10, 2)[:0]),
    ("channels_first", lambda: np.zeros((2, 0), np.float32)),
])
def test_arrays_of_no_frames_are_taken_and_change_nothing(layout, make_array):
    eq = trieq.Equaliser(48000, 2, layout=layout, peak=(1000, 6, 2))
    empty = make_array()
    assert eq.process(empty) is empty


def test_channels_first_takes_rows_anywhere_without_a_copy(clib):
    x = noise(3000, 2)
    want = clib.stream(x, 48000.0, **BANDS)
    big = np.zeros((4, 3000), np.float32)
    view = big[::2]  # rows 0 and 2: each row contiguous, rows 2 rows apart
    view[:] = x.T
    make(48000.0, 2, "channels_first", **BANDS).process(view)
    assert np.shares_memory(view, big) and view.T.tobytes() == want.tobytes()
    assert not big[1].any() and not big[3].any()


@pytest.mark.parametrize("call,result", [
    (lambda e: e.set_low_shelf(100, 25), trieq.Result.GAIN_OUT_OF_RANGE),
    (lambda e: e.set_peak(1000, 6, 19), trieq.Result.SHARPNESS_OUT_OF_RANGE),
    (lambda e: e.set_high_shelf(0, 6), trieq.Result.FREQUENCY_OUT_OF_RANGE),
    (lambda e: e.set_high_shelf(23000, 24), trieq.Result.NO_SOLUTION),
    (lambda e: e.set_peak(1000, 0.5, 1), trieq.Result.NO_SOLUTION),
    (lambda e: e.set_peak(float("nan"), 6, 2), trieq.Result.INVALID_ARGUMENT),
])
def test_refused_designs_raise_the_named_result_and_keep_the_band(clib, call, result):
    x = noise(5000, 2)
    want = clib.stream(x, 48000.0, **BANDS)
    eq = make(48000.0, 2, **BANDS)
    with pytest.raises(trieq.DesignError) as info:
        call(eq)
    assert info.value.result is result and result.name in str(info.value)
    assert eq.process(x).tobytes() == want.tobytes()


def test_response_is_what_the_filter_does():
    rate = 48000
    eq = make(rate, 1, **BANDS)
    impulse = np.zeros(1 << 16, np.float32)
    impulse[0] = 1
    h = np.fft.rfft(eq.process(impulse).astype(np.float64))
    bins = np.array([68, 137, 1365, 3413, 10923, 20480])  # 50 Hz to 15 kHz
    freqs = bins * rate / len(impulse)
    measured = 20 * np.log10(np.abs(h[bins]))
    np.testing.assert_allclose(make(rate, 1, **BANDS).response_db(freqs), measured, atol=2e-3)
    assert np.allclose(20 * np.log10(np.abs(eq.response(freqs))), eq.response_db(freqs))
    assert (trieq.Equaliser(rate).response_db(freqs) == 0).all()


@pytest.mark.parametrize("run", [
    lambda x: trieq.Equaliser(48000, 2, **{"low_shelf": (100, 6), "peak": (1000, 6, 2)}).process(x),
    lambda x: trieq.start_filter(x, 48000, low_shelf=(100, 6), peak=(1000, 6, 2), out=x),
])
def test_the_gil_is_released_while_filtering(run):
    x = noise(10_000_000, 2)  # some 0.05 s of filtering
    stamps = []
    stop = threading.Event()

    def tick():
        while not stop.is_set():
            stamps.append(time.perf_counter())

    t = threading.Thread(target=tick)
    t.start()
    time.sleep(0.05)
    t0 = time.perf_counter()
    run(x)
    t1 = time.perf_counter()
    stop.set()
    t.join()
    assert t1 - t0 > 0.03, "the call must be long enough to tell"
    # Held for the whole call, the GIL would let the other thread run only
    # at its edges (a switch interval, 5 ms, at most).
    inside = [s for s in stamps if t0 + 0.01 < s < t1 - 0.01]
    assert len(inside) > 100


def test_one_equaliser_is_refused_to_a_second_thread_meanwhile():
    eq = trieq.Equaliser(48000, 2, low_shelf=(100, 6))
    x = noise(10_000_000, 2)
    errors = []
    t = threading.Thread(target=eq.process, args=(x,))
    t.start()
    while t.is_alive():
        try:
            eq.set_peak(1000, 6, 2)
        except ValueError as e:
            errors.append(str(e))
    t.join()
    assert errors and "another thread" in errors[0]
