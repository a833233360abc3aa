"""Many files through the ``trieq`` command, in threads or on a Dask cluster.

Each file is one run of the ``trieq`` program shipped inside this package
(``trieq process IN OUT [options]``), so every output has the bytes
``trieq process IN... -o DIR`` gives it: the same name in the output folder
(the extension of ``format`` when given), the same encoding, dither, tags and
errors. A file that fails is reported and the others go on.

Atomic outputs: the command writes into a hidden folder of its own in the
output folder and the finished file is then renamed to its name;
an output name is either absent, as it was, or whole.
The command is started under ``setpriv --pdeathsig TERM``, so that a worker
that dies takes its command down with it (which then removes its temporary
file); the hidden folders of the batch are removed when it ends.
"""
from __future__ import annotations

import dataclasses
import os
import shutil
import subprocess
import threading
import time
import uuid
from concurrent import futures as cf
from typing import Callable, Dict, List, Optional, Sequence, Tuple

__all__ = ["FileResult", "process_files", "cli_path", "cli_arguments", "output_path",
           "local_cluster"]

_HERE = os.path.dirname(os.path.abspath(__file__))


def cli_path() -> str:
    """The ``trieq`` program inside this package."""
    return os.path.join(_HERE, "_cli", "bin", "trieq")


@dataclasses.dataclass
class FileResult:
    """What became of one input.

    ``ok``: the output was written. ``exit_status``: the command's (0; 1 for a
    usage or parameter error; 2 for a failure while processing), None when it
    did not run to an end (a lost worker, the time limit). ``error``: why it
    failed (the command's own message), None when written. ``attempts``: how
    many times it was handed out. ``worker``: the Dask worker that ran it.
    """

    input: str
    output: str
    ok: bool
    exit_status: Optional[int] = None
    error: Optional[str] = None
    attempts: int = 1
    seconds: float = 0.0
    worker: Optional[str] = None

    @property
    def status(self) -> str:
        return "written" if self.ok else "failed"


def output_path(input: str, out_dir: str, format: Optional[str] = None) -> str:
    """The output of ``input`` in ``out_dir``, named as ``trieq process -o`` names it."""
    name = os.path.basename(input)
    if format:
        dot = name.rfind(".")
        if dot > 0:
            name = name[:dot]
        name += "." + format
    return os.path.join(out_dir, name)


def _band(v: Sequence[float]) -> str:
    return ":".join(repr(x) if isinstance(x, float) else str(x) for x in v)


def cli_arguments(*, low_shelf=None, high_shelf=None, peak=None, sweep=None, type=None,
                  gain=None, dither: bool = True, format=None, quality=None) -> List[str]:
    """The command's options for these settings (bands as tuples, ``sweep`` as
    ``(from, to)`` or ``(from, to, "log"|"lin")``, the rest as ``trieq process`` takes them)."""
    args: List[str] = []
    if low_shelf is not None:
        args += ["--low-shelf", _band(low_shelf)]
    if high_shelf is not None:
        args += ["--high-shelf", _band(high_shelf)]
    if peak is not None:
        args += ["--peak", _band(peak)]
    if sweep is not None:
        args += ["--sweep", _band(sweep)]
    if type is not None:
        args += ["--type", str(type)]
    if gain is not None:
        args += ["--gain", repr(float(gain))]
    if not dither:
        args.append("--no-dither")
    if format is not None:
        args += ["--format", str(format)]
    if quality is not None:
        args += ["--quality", repr(float(quality))]
    return args


# The commands running here, by pid, with the tag of the batch each is for.
_children: Dict[int, Tuple[str, subprocess.Popen]] = {}
_children_lock = threading.Lock()


def _run_one(input: str, output: str, args: List[str], tag: str) -> FileResult:
    """One file, on whichever thread or worker runs it. Never raises for the
    file's own failures: they are the result. The output is renamed into
    place: one that existed before the batch was refused before it started,
    so one found now is this batch's own, from a run whose worker was lost
    after writing it."""
    start = time.monotonic()
    worker = _worker_address()
    result = FileResult(input, output, False, worker=worker)
    out_dir = os.path.dirname(os.path.abspath(output))
    try:
        work = os.path.join(out_dir, f".trieq-batch-{tag}-{uuid.uuid4().hex[:12]}")
        os.mkdir(work)
    except OSError as e:
        result.error = f"{out_dir}: cannot make a folder for the output: {e.strerror}"
        return result
    part = os.path.join(work, os.path.basename(output))
    command = [cli_path(), "process", input, part, *args, "-q"]
    if shutil.which("setpriv"):
        command = ["setpriv", "--pdeathsig", "TERM", "--", *command]
    try:
        proc = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)
        with _children_lock:
            _children[proc.pid] = (tag, proc)
        try:
            _, err = proc.communicate()
        finally:
            with _children_lock:
                _children.pop(proc.pid, None)
        result.exit_status = proc.returncode
        message = err.decode("utf-8", "replace").replace(part, output).strip()
        if proc.returncode == 0:
            os.replace(part, output)
            result.ok = True
            result.error = None
        else:
            result.error = message or f"trieq exited with status {proc.returncode}"
    except OSError as e:
        result.error = f"{output}: {e}"
    finally:
        shutil.rmtree(work, ignore_errors=True)
        result.seconds = time.monotonic() - start
    return result


def _worker_address() -> Optional[str]:
    try:
        from distributed import get_worker
        return get_worker().address
    except Exception:  # not on a Dask worker
        return None


def local_cluster(n_workers: int = 2, threads_per_worker: int = 1, processes: bool = True,
                  **kwargs):
    """A Dask LocalCluster that listens on 127.0.0.1 only: the scheduler, the
    workers and both dashboards (each on a free port). Also with
    ``processes=False``, its workers talk TCP on 127.0.0.1."""
    from distributed import LocalCluster
    kwargs.setdefault("host", "127.0.0.1")
    kwargs.setdefault("protocol", "tcp://")
    kwargs.setdefault("dashboard_address", "127.0.0.1:0")
    kwargs.setdefault("worker_dashboard_address", "127.0.0.1:0")
    return LocalCluster(n_workers=n_workers, threads_per_worker=threads_per_worker,
                        processes=processes, **kwargs)


def process_files(inputs: Sequence[str], out_dir: str, *, low_shelf=None, high_shelf=None,
                  peak=None, sweep=None, type=None, gain=None, dither: bool = True,
                  format=None, quality=None, force: bool = False, jobs: Optional[int] = None,
                  client=None, scheduler: Optional[str] = None, timeout: float = 3600.0,
                  retries: int = 2,
                  on_result: Optional[Callable[[FileResult], None]] = None) -> List[FileResult]:
    """Equalises every input into ``out_dir`` (which must exist) with the
    ``trieq`` command's own code; returns one :class:`FileResult` per input, in
    the order of ``inputs``.

    Where it runs: ``jobs`` threads here (default: the processors), or a Dask
    cluster, given a ``distributed.Client`` as ``client`` or its scheduler's
    address as ``scheduler`` (``"tcp://127.0.0.1:8786"``). Results are taken as
    they complete, so one failure stops nothing; ``on_result`` is called with
    each. A file whose worker was lost is handed out again, up to ``retries``
    more times (beyond the scheduler's own rescheduling). ``timeout``: seconds
    for the whole batch, after which what has not finished is reported failed
    (a worker that cannot take a task can otherwise leave a client waiting for
    ever). The band and output options are those of :func:`cli_arguments`;
    ``force`` replaces existing outputs.
    """
    if not os.path.isdir(out_dir):
        raise NotADirectoryError(f"{out_dir}: not a directory; the outputs go into a folder that exists")
    args = cli_arguments(low_shelf=low_shelf, high_shelf=high_shelf, peak=peak, sweep=sweep,
                         type=type, gain=gain, dither=dither, format=format, quality=quality)
    tag = uuid.uuid4().hex[:12]
    results: List[Optional[FileResult]] = [None] * len(inputs)
    todo: List[Tuple[int, str, str]] = []
    seen = set()
    for i, path in enumerate(inputs):
        out = output_path(path, out_dir, format)
        first = out not in seen
        seen.add(out)
        if not first:
            results[i] = FileResult(path, out, False, exit_status=1, attempts=0,
                                    error=f"{path}: the same output name as an earlier input")
        elif not force and os.path.lexists(out):
            results[i] = FileResult(path, out, False, exit_status=1, attempts=0,
                                    error=f"{out}: exists; pass force=True to replace it")
        else:
            todo.append((i, os.path.abspath(path), os.path.abspath(out)))
    done = lambda i, r: (results.__setitem__(i, r), on_result and on_result(r))
    deadline = time.monotonic() + timeout
    try:
        if client is None and scheduler is None:
            _in_threads(todo, args, tag, jobs, deadline, timeout, done)
        else:
            _on_dask(todo, args, tag, client, scheduler, deadline, timeout, retries, done)
    finally:
        _remove_work_folders(out_dir, tag)
    return [r for r in results if r is not None]


def _timed_out(i, path, out, timeout, attempts) -> FileResult:
    return FileResult(path, out, False, attempts=attempts,
                      error=f"not finished within the time limit of {timeout:g} s")


def _in_threads(todo, args, tag, jobs, deadline, timeout, done) -> None:
    pool = cf.ThreadPoolExecutor(max_workers=jobs or os.cpu_count() or 1)
    pending = {pool.submit(_run_one, path, out, args, tag): (i, path, out)
               for i, path, out in todo}
    try:
        for fut in cf.as_completed(pending, timeout=max(0.0, deadline - time.monotonic())):
            i, path, out = pending.pop(fut)
            done(i, fut.result())
    except cf.TimeoutError:
        for fut, (i, path, out) in pending.items():
            fut.cancel()
            done(i, _timed_out(i, path, out, timeout, 1))
        with _children_lock:
            for own, proc in _children.values():
                if own == tag:
                    proc.terminate()
    finally:
        pool.shutdown(wait=False, cancel_futures=True)


def _on_dask(todo, args, tag, client, scheduler, deadline, timeout, retries, done) -> None:
    from distributed import Client, as_completed
    from distributed.scheduler import KilledWorker

    own = None
    if client is None:
        client = own = Client(scheduler, timeout=min(60.0, timeout))
    try:
        pending = {}
        attempts = {}

        def submit(i, path, out):
            attempts[i] = attempts.get(i, 0) + 1
            fut = client.submit(_run_one, path, out, args, tag, pure=False,
                                key=f"trieq-{tag}-{i}-{attempts[i]}")
            pending[fut] = (i, path, out)
            return fut

        ac = as_completed([submit(*t) for t in todo])
        while not ac.is_empty():
            if time.monotonic() > deadline:
                for fut, (i, path, out) in pending.items():
                    fut.cancel()
                    done(i, _timed_out(i, path, out, timeout, attempts[i]))
                return
            if not ac.has_ready():
                time.sleep(0.02)
                continue
            for fut in ac.next_batch(block=False):
                i, path, out = pending.pop(fut)
                if fut.status == "finished":
                    r = fut.result()
                    r.attempts = attempts[i]
                    done(i, r)
                    continue
                # A lost worker: KilledWorker once the scheduler gives up
                # rescheduling, or a future that ended without a result.
                exc = fut.exception() if fut.status == "error" else None
                lost = exc is None or isinstance(exc, KilledWorker)
                if lost and attempts[i] <= retries:
                    ac.add(submit(i, path, out))
                    continue
                why = f"{type(exc).__name__}: {exc}" if exc else f"the task was {fut.status}"
                done(i, FileResult(path, out, False, attempts=attempts[i], error=why))
    finally:
        if own is not None:
            own.close()


def _remove_work_folders(out_dir: str, tag: str) -> None:
    """The hidden folders of this batch's runs that a lost worker left."""
    prefix = f".trieq-batch-{tag}-"
    try:
        names = os.listdir(out_dir)
    except OSError:
        return
    for name in names:
        if name.startswith(prefix):
            shutil.rmtree(os.path.join(out_dir, name), ignore_errors=True)
