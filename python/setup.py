"""Builds the wheel: CMake configures this source tree with the Python module
on, builds the module and the trieq command, and installs them into a staging
folder, from which the module, the command and the two shared libraries it
ships (libtrieq.so.0 for the command, libtrieq_eq.so.0 for hosts that load
the C library through ctypes) are copied into the package.

    /usr/bin/python3 -m build --wheel --no-isolation     (from python/)

The CMake build folder is build/python of the source tree (TRIEQ_PYTHON_BUILD
names another)."""
import glob
import os
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        build = os.environ.get("TRIEQ_PYTHON_BUILD", os.path.join(ROOT, "build", "python"))
        stage = os.path.join(build, "stage")
        jobs = os.environ.get("TRIEQ_PYTHON_JOBS", "4")
        subprocess.check_call([
            "cmake", "-S", ROOT, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release",
            "-DTRIEQ_BUILD_PYTHON=ON", "-DTRIEQ_BUILD_CLI=ON", "-DTRIEQ_BUILD_TESTS=OFF",
            "-DTRIEQ_BUILD_BENCHMARKS=OFF", "-DTRIEQ_BUILD_TOOLS=OFF",
            f"-DPython_EXECUTABLE={sys.executable}",
            "-DCMAKE_INSTALL_LIBDIR=lib"])
        subprocess.check_call(["cmake", "--build", build, "-j", jobs])
        shutil.rmtree(stage, ignore_errors=True)
        subprocess.check_call(["cmake", "--install", build, "--prefix", stage])
        package = os.path.dirname(self.get_ext_fullpath(ext.name))
        os.makedirs(os.path.join(package, "_cli", "bin"), exist_ok=True)
        os.makedirs(os.path.join(package, "_cli", "lib"), exist_ok=True)
        shutil.copy2(glob.glob(os.path.join(build, "python", "_trieq*.so"))[0],
                     self.get_ext_fullpath(ext.name))
        # The command's run path is $ORIGIN/../lib; the libraries go there
        # under their sonames, as real files (a wheel holds no links).
        shutil.copy2(os.path.join(stage, "bin", "trieq"), os.path.join(package, "_cli", "bin"))
        for soname in ("libtrieq.so.0", "libtrieq_eq.so.0"):
            shutil.copyfile(os.path.join(build, soname),
                            os.path.join(package, "_cli", "lib", soname))


setup(ext_modules=[Extension("trieq._trieq", sources=[])], cmdclass={"build_ext": CMakeBuild})
