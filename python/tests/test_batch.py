"""The batch against the trieq command itself: in threads, on a LocalCluster
and on a scheduler with two workers of their own, one of them killed
mid-batch; one corrupt input throughout."""
import os
import signal
import socket
import subprocess
import sys
import threading
import time

import pytest

from trieq import batch

OPTIONS = dict(low_shelf=(100, 6), peak=(1000, -6, 2), high_shelf=("8k", 3))


def cli_outputs(inputs, folder):
    """What `trieq process IN... -o DIR` writes, by name."""
    folder.mkdir()
    subprocess.run([batch.cli_path(), "process", *inputs, "-o", str(folder), "-q",
                    *batch.cli_arguments(**OPTIONS)])
    return {n: (folder / n).read_bytes() for n in os.listdir(folder)}


@pytest.fixture(scope="module")
def reference(audio_files, tmp_path_factory):
    good, bad = audio_files
    return cli_outputs(good + [bad], tmp_path_factory.mktemp("ref") / "out")


def check(results, inputs, out, reference):
    by_name = {os.path.basename(r.input): r for r in results}
    assert [r.input for r in results] == [os.path.abspath(p) for p in inputs]
    bad = by_name.pop("corrupt.wav")
    assert not bad.ok and bad.exit_status == 2 and "corrupt.wav" in bad.error
    assert [r for r in by_name.values() if not (r.ok and r.status == "written" and r.error is None)] == []
    # Nothing else in the folder: no partial output, no hidden work folder.
    assert sorted(os.listdir(out)) == sorted(reference)
    for name, data in reference.items():
        assert (out / name).read_bytes() == data, name


def test_threads_same_outputs_as_the_command(audio_files, reference, tmp_path):
    good, bad = audio_files
    inputs = good[:3] + [bad] + good[3:]
    seen = []
    results = batch.process_files(inputs, str(tmp_path), jobs=3, on_result=seen.append, **OPTIONS)
    check(results, inputs, tmp_path, reference)
    assert len(seen) == len(inputs)
    again = batch.process_files(good[:1] + good[:1], str(tmp_path), **OPTIONS)
    assert [r.ok for r in again] == [False, False]
    assert "exists" in again[0].error and "same output name" in again[1].error


def test_the_time_limit_ends_a_stuck_batch(audio_files, tmp_path):
    fifo = tmp_path / "never.wav"
    os.mkfifo(fifo)
    out = tmp_path / "out"
    out.mkdir()
    # Another batch of the same process, waiting for its input meanwhile, is
    # not this batch's to end.
    later = tmp_path / "later.wav"
    os.mkfifo(later)
    other_out = tmp_path / "other"
    other_out.mkdir()
    other = []
    thread = threading.Thread(target=lambda: other.extend(
        batch.process_files([str(later)], str(other_out), timeout=60.0, **OPTIONS)))
    thread.start()
    time.sleep(0.3)
    start = time.monotonic()
    [r] = batch.process_files([str(fifo)], str(out), timeout=1.0, **OPTIONS)
    assert time.monotonic() - start < 10
    assert not r.ok and "time limit" in r.error
    time.sleep(0.2)
    assert os.listdir(out) == []
    try:  # without a reader the open fails rather than waits
        fd = os.open(later, os.O_WRONLY | os.O_NONBLOCK)
    except OSError:
        fd = None
    assert fd is not None, "the other batch's command was ended too"
    os.set_blocking(fd, True)
    with open(fd, "wb") as f:
        f.write(open(audio_files[0][0], "rb").read())
    thread.join(30)
    assert [x.ok for x in other] == [True], other


def test_local_cluster(audio_files, reference, tmp_path):
    from distributed import Client
    good, bad = audio_files
    with batch.local_cluster(n_workers=2, processes=False) as cluster, Client(cluster) as client:
        assert cluster.scheduler_address.startswith("tcp://127.0.0.1:")
        results = batch.process_files(good + [bad], str(tmp_path), client=client, **OPTIONS)
    check(results, good + [bad], tmp_path, reference)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start(args, log):
    return subprocess.Popen([sys.executable, "-m", *args], stdout=log, stderr=subprocess.STDOUT)


def test_scheduler_with_two_workers_one_killed(audio_files, reference, tmp_path):
    good, bad = audio_files
    # Enough inputs for the batch to outlast the first result: the six files
    # named again from folders of their own.
    inputs = [bad]
    for k in range(4):
        d = tmp_path / f"in{k}"
        d.mkdir()
        for p in good:
            os.symlink(p, d / f"{k}-{os.path.basename(p)}")
            inputs.append(str(d / f"{k}-{os.path.basename(p)}"))
    ref_dir = tmp_path / "ref"
    want = cli_outputs(inputs, ref_dir)
    out = tmp_path / "out"
    out.mkdir()
    address = f"tcp://127.0.0.1:{free_port()}"
    log = open(tmp_path / "dask.log", "w")
    procs = [start(["distributed.cli.dask_scheduler", "--host", "127.0.0.1", "--port",
                    address.rsplit(":", 1)[1], "--dashboard-address", "127.0.0.1:0"], log)]
    try:
        from distributed import Client
        with Client(address, timeout=30) as client:
            for _ in range(2):
                procs.append(start(["distributed.cli.dask_worker", address, "--host", "127.0.0.1",
                                    "--dashboard-address", "127.0.0.1:0", "--nthreads", "1",
                                    "--no-nanny"], log))
            client.wait_for_workers(2, timeout=60)
            by_address = client.run(os.getpid)
            assert all(a.startswith("tcp://127.0.0.1:") for a in by_address)
            killed = {}

            def kill_first_worker(r):
                if not killed and r.worker:
                    killed["address"] = r.worker
                    os.kill(by_address[r.worker], signal.SIGKILL)
                    killed["at"] = time.monotonic()

            results = batch.process_files(inputs, str(out), client=client, timeout=120,
                                          on_result=kill_first_worker, **OPTIONS)
        assert killed
        late = [r for r in results if r.ok and r.worker == killed["address"]]
        assert all(r.seconds < 60 for r in late)
        survivors = {r.worker for r in results if r.ok} - {killed["address"]}
        assert len(survivors) == 1
        check(results, inputs, out, want)
    finally:
        for p in procs:
            p.kill()
            p.wait()
        log.close()
