"""Speed of the Python package, as ratios from one run (not part of CI):

    build/python-venv/bin/python python/bench.py     (after scripts/test python)

- the module's Equaliser.process on 10 s of stereo at 48 kHz against the C
  streaming library called once on the same array through ctypes;
- the cost of one process call of 256 frames;
- against scipy.signal.sosfilt over three second-order sections (its time
  does not depend on the coefficients' values), on the same array;
- the batch on 2 and 4 threads against 1, and on a Dask LocalCluster of 2
  and 4 worker processes (one thread each, every socket on 127.0.0.1)
  against 1, on the same files; the processors and the load average before
  and after are printed with it, as the batch shares the machine."""
import os
import sys
import tempfile
import time

import numpy as np
import scipy.signal
import soundfile
from distributed import Client

# The installed package, not the source folder beside this script.
sys.path[0] = os.path.join(os.path.dirname(os.path.abspath(__file__)), "tests")
import trieq  # noqa: E402
from trieq import batch  # noqa: E402
from conftest import CLibrary, noise  # noqa: E402

BANDS = dict(low_shelf=(100.0, 6.0), high_shelf=(8000.0, -4.0), peak=(1000.0, -6.0, 2.0))


def best(f, repeat=7):
    times = []
    for _ in range(repeat):
        t = time.perf_counter()
        f()
        times.append(time.perf_counter() - t)
    return min(times)


def main():
    load_before = os.getloadavg()
    rate = 48000
    x = noise(10 * rate, 2)
    clib = CLibrary()
    eq = trieq.Equaliser(rate, 2, **BANDS)
    y = x.copy()
    t_mod = best(lambda: eq.process(y))
    h = clib.eq.trieq_eq_create(float(rate), 2)
    clib.eq.trieq_eq_set_low_shelf(h, 100.0, 6.0)
    clib.eq.trieq_eq_set_high_shelf(h, 8000.0, -4.0)
    clib.eq.trieq_eq_set_peak(h, 1000.0, -6.0, 2.0)
    z = x.copy()
    t_c = best(lambda: clib.eq.trieq_eq_process(h, z.ctypes.data, len(z)))
    small = x[:256].copy()
    calls = 20000
    t_256 = best(lambda: [eq.process(small) for _ in range(calls)], 5) / calls
    t_kernel = t_c * 256 / len(x)  # the filtering itself of 256 frames
    t_256c = best(lambda: [clib.eq.trieq_eq_process(h, small.ctypes.data, 256)
                           for _ in range(calls)], 5) / calls
    clib.eq.trieq_eq_destroy(h)
    sos = np.tile([[0.2, 0.1, 0.05, 1.0, -0.5, 0.1]], (3, 1))
    xt = np.ascontiguousarray(x.T, dtype=np.float32)
    t_sp32 = best(lambda: scipy.signal.sosfilt(sos, xt, axis=1), 3)
    t_sp64 = best(lambda: scipy.signal.sosfilt(sos, xt.astype(np.float64), axis=1), 3)
    print("| measure | value |")
    print("|---|---|")
    print(f"| process, 10 s stereo: module / C library | {t_mod / t_c:.3f} ({t_mod * 1e3:.2f} ms, C {t_c * 1e3:.2f} ms) |")
    print(f"| one process call of 256 frames | {t_256 * 1e6:.2f} us, of which {t_kernel * 1e6:.2f} us the filtering at the 10 s rate (a ctypes call of the C library: {t_256c * 1e6:.2f} us) |")
    print(f"| scipy.signal.sosfilt, 3 sections, float32 in / trieq | {t_sp32 / t_mod:.1f} |")
    print(f"| scipy.signal.sosfilt, 3 sections, float64 in / trieq | {t_sp64 / t_mod:.1f} |")
    with tempfile.TemporaryDirectory() as d:
        inputs = []
        for i in range(16):
            p = os.path.join(d, f"in{i}.wav")
            soundfile.write(p, noise(30 * rate, 2, seed=i), rate, subtype="PCM_16")
            inputs.append(p)
        runs = iter(range(1000))

        def run_batch(**where):
            out = os.path.join(d, f"out{next(runs)}")
            os.mkdir(out)
            t = time.perf_counter()
            rs = batch.process_files(inputs, out, **where, **BANDS)
            t = time.perf_counter() - t
            assert all(r.ok for r in rs), [r.error for r in rs if not r.ok]
            return t

        threads = {}
        for jobs in (1, 1, 2, 4):  # the first a warm-up
            threads[jobs] = run_batch(jobs=jobs)
        workers = {}
        for n in (1, 2, 4):
            # The cluster's start is not timed; one batch first warms every
            # worker (the package imported there), then the best of three.
            with batch.local_cluster(n_workers=n, threads_per_worker=1, processes=True,
                                     local_directory=os.path.join(d, "dask")) as cluster, \
                    Client(cluster) as client:
                client.wait_for_workers(n)
                run_batch(client=client)
                workers[n] = min(run_batch(client=client) for _ in range(3))
    load_after = os.getloadavg()
    print(f"| batch of 16 files of 30 s (threads): 1 / 2 jobs, 1 / 4 jobs | "
          f"{threads[1] / threads[2]:.2f}, {threads[1] / threads[4]:.2f} ({threads[1]:.2f} s on 1) |")
    print(f"| batch of 16 files of 30 s (Dask LocalCluster, a process of one thread per worker, best of 3): "
          f"1 / 2 workers, 1 / 4 workers | {workers[1] / workers[2]:.2f}, {workers[1] / workers[4]:.2f} "
          f"({workers[1]:.2f} s on 1, {workers[2]:.2f} s on 2, {workers[4]:.2f} s on 4) |")
    print(f"| machine during the run | {os.cpu_count()} processors; load average (1, 5, 15 min) "
          f"{', '.join(f'{v:.2f}' for v in load_before)} before, "
          f"{', '.join(f'{v:.2f}' for v in load_after)} after |")


if __name__ == "__main__":
    main()
