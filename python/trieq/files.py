"""Files through python3-soundfile: read, write (atomically) and equalise.

These helpers use :class:`trieq.Equaliser` on float32 blocks and write what
soundfile writes; :mod:`trieq.batch` gives the ``trieq`` command's own output
(its dither, tags and formats) instead.
"""
from __future__ import annotations

import os
import uuid
from typing import Optional, Tuple

import numpy as np
import soundfile

from . import Equaliser, Peak, Shelf

__all__ = ["read", "write", "process_file"]


def read(path: str) -> Tuple[np.ndarray, int]:
    """The samples of ``path`` as float32 ``(frames, channels)`` and its sample rate."""
    data, rate = soundfile.read(path, dtype="float32", always_2d=True)
    return data, rate


def _temporary_beside(path: str) -> str:
    folder = os.path.dirname(os.path.abspath(path))
    suffix = os.path.splitext(path)[1]
    # Made as a new file is made (mode 0666 less the umask), not private as
    # mkstemp makes it: the rename gives the output this file's mode.
    while True:
        tmp = os.path.join(folder, f".trieq-{uuid.uuid4().hex[:16]}{suffix}")
        try:
            fd = os.open(tmp, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
        except FileExistsError:
            continue
        os.close(fd)
        return tmp


def write(path: str, samples: np.ndarray, sample_rate: int, *, subtype: Optional[str] = None,
          format: Optional[str] = None) -> None:
    """Writes ``samples`` ``(frames, channels)`` to ``path``: into a hidden file
    beside it, synced, then renamed over ``path``, so that ``path`` is either
    as it was or whole."""
    tmp = _temporary_beside(path)
    try:
        soundfile.write(tmp, samples, sample_rate, subtype=subtype,
                        format=format or _format_of(path))
        _sync(tmp)
        os.replace(tmp, path)
    except BaseException:
        _remove(tmp)
        raise


def process_file(src: str, dst: str, *, low_shelf: Optional[Shelf] = None,
                 high_shelf: Optional[Shelf] = None, peak: Optional[Peak] = None,
                 subtype: Optional[str] = None, blocksize: int = 65536) -> Equaliser:
    """Equalises ``src`` into ``dst`` block by block (atomically, as :func:`write`).

    ``subtype`` is soundfile's (e.g. ``"FLOAT"``, ``"PCM_16"``); by default the
    input's. Returns the equaliser, e.g. for its response."""
    with soundfile.SoundFile(src) as inp:
        eq = Equaliser(inp.samplerate, inp.channels, low_shelf=low_shelf,
                       high_shelf=high_shelf, peak=peak)
        tmp = _temporary_beside(dst)
        try:
            with soundfile.SoundFile(tmp, "w", inp.samplerate, inp.channels,
                                     subtype=subtype or inp.subtype,
                                     format=_format_of(dst) or inp.format) as out:
                for block in inp.blocks(blocksize, dtype="float32", always_2d=True):
                    out.write(eq.process(np.ascontiguousarray(block)))
            _sync(tmp)
            os.replace(tmp, dst)
        except BaseException:
            _remove(tmp)
            raise
    return eq


def _format_of(path: str) -> Optional[str]:
    ext = os.path.splitext(path)[1][1:].upper()
    return ext if ext in soundfile.available_formats() else None


def _sync(path: str) -> None:
    fd = os.open(path, os.O_RDONLY)
    try:
        os.fsync(fd)
    finally:
        os.close(fd)


def _remove(path: str) -> None:
    try:
        os.unlink(path)
    except FileNotFoundError:
        pass
