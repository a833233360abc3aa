"""The C core of trieq: the streaming equaliser and _StartFilter."""
from typing import Callable, Optional

import numpy as np

library_version: int
BLOCK_FRAMES: int
MAX_CHANNELS: int

class _Equaliser:
    def __init__(self, sample_rate: float, channels: int, channels_first: bool) -> None: ...
    def set_low_shelf(self, freq_hz: float, gain_db: float) -> None:
        """Designs the low shelf for every channel; raises DesignError if refused."""
    def set_high_shelf(self, freq_hz: float, gain_db: float) -> None:
        """Designs the high shelf for every channel; raises DesignError if refused."""
    def set_peak(self, freq_hz: float, gain_db: float, sharpness: float) -> None:
        """Designs the peak for every channel; raises DesignError if refused."""
    def reset(self) -> None:
        """Every history back to zero; the settings stay."""
    def process(self, samples: np.ndarray) -> np.ndarray:
        """Filters float32 samples in place (GIL released) and returns them."""
    def response_db(self, freqs_hz: np.ndarray) -> np.ndarray:
        """20 log10 |H| of the bands that are on, at each frequency."""
    def response(self, freqs_hz: np.ndarray) -> np.ndarray:
        """H (complex128) of the bands that are on, at each frequency."""
    @property
    def sample_rate(self) -> float: ...
    @property
    def channels(self) -> int: ...
    @property
    def layout(self) -> str: ...

def _start_filter(samples: np.ndarray, sample_rate: int, low_freq: float, low_gain: int,
                  high_freq: float, high_gain: int, peak_freq: float, peak_gain: int,
                  peak_q: int, sweep: Optional[Callable[[int], float]],
                  progress: Optional[Callable[[float], None]],
                  out: Optional[np.ndarray]) -> np.ndarray: ...
def _result_name(result: int) -> str: ...
