"""The library's named results, as Python values and exceptions."""
from __future__ import annotations

import enum


class Result(enum.IntEnum):
    """What a band's set call did: trieq_eq_result of <trieq/trieq_eq.h>."""

    OK = 0
    GAIN_OUT_OF_RANGE = 1
    SHARPNESS_OUT_OF_RANGE = 2
    FREQUENCY_OUT_OF_RANGE = 3
    NO_SOLUTION = 4
    INVALID_ARGUMENT = 5


_WHY = {
    Result.GAIN_OUT_OF_RANGE: "gain below -24 dB or above +24 dB",
    Result.SHARPNESS_OUT_OF_RANGE: "sharpness below 1 or above 18",
    Result.FREQUENCY_OUT_OF_RANGE: "frequency not a finite number above 0",
    Result.NO_SOLUTION: "no finite, stable design at this frequency and sample rate",
    Result.INVALID_ARGUMENT: "a NaN argument",
}


class DesignError(ValueError):
    """A band the library refused to design; the band is left exactly as it was.

    Attributes:
        band: "low_shelf", "high_shelf" or "peak".
        result: the library's named result (a :class:`Result`).
    """

    def __init__(self, band: str, result: int) -> None:
        self.band = band
        self.result = Result(result)
        super().__init__(f"{band}: {self.result.name}: {_WHY.get(self.result, '')}")

    def __reduce__(self):
        return (type(self), (self.band, int(self.result)))
