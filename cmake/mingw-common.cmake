# What the two Windows toolchains share, given TRIEQ_MINGW_PREFIX (the
# target triplet): Debian's mingw-w64 posix thread model compilers, whose C++
# run-time has std::mutex and std::thread (GoogleTest needs them), with the
# winpthread part linked in statically like the rest of the run-time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_C_COMPILER ${TRIEQ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRIEQ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TRIEQ_MINGW_PREFIX}-windres)
# Every executable carries its own C and C++ run-times, so that under wine (or
# on a user's machine) the only DLL it needs besides the system's is trieq.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${TRIEQ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
