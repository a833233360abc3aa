"""trieq.files: what it writes is a file like any other the user makes."""
import os
import stat

import pytest
import soundfile

from trieq import files
from conftest import noise


@pytest.mark.parametrize("umask", [0o022, 0o077, 0o002])
@pytest.mark.parametrize("write", [
    lambda src, dst: files.write(dst, noise(1000, 2), 44100),
    lambda src, dst: files.process_file(src, dst, peak=(1000.0, 6.0, 2.0)),
])
def test_outputs_get_the_mode_the_umask_gives_a_new_file(tmp_path, umask, write):
    src = str(tmp_path / "in.wav")
    soundfile.write(src, noise(1000, 2), 44100)
    old = os.umask(umask)
    try:
        write(src, str(tmp_path / "out.wav"))
    finally:
        os.umask(old)
    assert stat.S_IMODE(os.stat(tmp_path / "out.wav").st_mode) == 0o666 & ~umask
    assert [n for n in os.listdir(tmp_path) if n.startswith(".")] == []  # no temporary left
