"""trieq: the three-band equaliser (low shelf, high shelf, peak) for numpy arrays.

- :class:`Equaliser`: a streaming equaliser over the C library trieq_eq;
  ``process`` filters float32 arrays in place, history kept across calls, the
  GIL released while it filters.
- :func:`start_filter`: one whole stream through ``_StartFilter``, the
  library's one export, with exactly its semantics (sweeps through a Python
  callable).
- :mod:`trieq.files`: reading, equalising and writing files (python3-soundfile).
- :mod:`trieq.batch`: many files through the ``trieq`` command shipped inside
  this package, in threads or on a Dask cluster.
"""
from __future__ import annotations

from typing import Callable, Optional, Sequence, Tuple

import numpy as np

from . import _trieq
from ._errors import DesignError, Result

__all__ = ["Equaliser", "start_filter", "DesignError", "Result", "BLOCK_FRAMES",
           "MAX_CHANNELS", "library_version"]

BLOCK_FRAMES: int = _trieq.BLOCK_FRAMES
MAX_CHANNELS: int = _trieq.MAX_CHANNELS
library_version: int = _trieq.library_version

Shelf = Tuple[float, float]
Peak = Tuple[float, float, float]

_LAYOUTS = ("channels_last", "channels_first")


class Equaliser(_trieq._Equaliser):
    """The three-band equaliser for a stream handed over in arrays.

    Args:
        sample_rate: Hz, a finite number above 0.
        channels: 1 to 64.
        low_shelf: ``(freq_hz, gain_db)`` or None (off).
        high_shelf: ``(freq_hz, gain_db)`` or None (off).
        peak: ``(freq_hz, gain_db, sharpness)`` or None (off).
        layout: ``"channels_last"`` (the default): arrays of shape
            ``(frames, channels)``, interleaved frames (C order), as
            soundfile reads them; ``"channels_first"``: ``(channels, frames)``,
            each channel's row contiguous. Mono may also be 1-D ``(frames,)``.

    Gains in dB from -24 to 24 (0 switches a band off), sharpness 1 to 18;
    fractions are accepted, whole numbers give exactly the designs of
    ``_StartFilter``. A refused setting raises :class:`DesignError` and leaves
    the band as it was. One equaliser serves one thread at a time.
    """

    def __init__(self, sample_rate: float, channels: int = 1, *,
                 low_shelf: Optional[Shelf] = None, high_shelf: Optional[Shelf] = None,
                 peak: Optional[Peak] = None, layout: str = "channels_last") -> None:
        if layout not in _LAYOUTS:
            raise ValueError(f"layout must be one of {_LAYOUTS}, got {layout!r}")
        super().__init__(float(sample_rate), int(channels), layout == "channels_first")
        if low_shelf is not None:
            self.set_low_shelf(*low_shelf)
        if high_shelf is not None:
            self.set_high_shelf(*high_shelf)
        if peak is not None:
            self.set_peak(*peak)

    def __repr__(self) -> str:
        return (f"Equaliser(sample_rate={self.sample_rate!r}, channels={self.channels}, "
                f"layout={self.layout!r})")


def start_filter(samples: np.ndarray, sample_rate: int, *,
                 low_shelf: Optional[Tuple[float, int]] = None,
                 high_shelf: Optional[Tuple[float, int]] = None,
                 peak: Optional[Tuple[float, int, int]] = None,
                 sweep: Optional[Callable[[int], float]] = None,
                 progress: Optional[Callable[[float], None]] = None,
                 out: Optional[np.ndarray] = None) -> np.ndarray:
    """One stream through ``_StartFilter``, the library's one export.

    Fills one FilterJob: ``samples`` float32 ``(frames,)`` or ``(frames, 2)``
    C-contiguous (the record's 1 or 2 channels), ``sample_rate`` the record's
    whole Hz, each band's frequency narrowed to float32 and its gain and
    sharpness whole numbers, passed as given (a band with a gain of 0 is off;
    a design the library refuses leaves that band a pass-through section, as
    the library does). ``sweep(position)`` is asked, once per block of 4096
    frames, for the frequency of every enabled band from frame ``position``
    on; ``progress(fraction)`` is told the fraction done before each block.
    Both run with the GIL; an exception in either ends the run and is raised.

    Returns ``out`` (a new array of the samples' shape unless given; it may be
    ``samples`` itself, for filtering in place).
    """
    lf, lg = low_shelf if low_shelf is not None else (1000.0, 0)
    hf, hg = high_shelf if high_shelf is not None else (1000.0, 0)
    pf, pg, pq = peak if peak is not None else (1000.0, 0, 1)
    return _trieq._start_filter(samples, int(sample_rate), float(lf), _whole(lg, "low_shelf gain"),
                                float(hf), _whole(hg, "high_shelf gain"), float(pf),
                                _whole(pg, "peak gain"), _whole(pq, "peak sharpness"),
                                sweep, progress, out)


def _whole(value: float, what: str) -> int:
    """The record holds whole numbers: refuse a fraction rather than cut it."""
    if int(value) != value:
        raise ValueError(f"start_filter: the record's {what} is a whole number, got {value!r}")
    return int(value)


def frequencies(sample_rate: float, points: int = 481, lowest: float = 10.0) -> np.ndarray:
    """``points`` frequencies from ``lowest`` to half the rate on a log axis, for plotting."""
    return np.geomspace(lowest, sample_rate / 2, points)


__all__.append("frequencies")
