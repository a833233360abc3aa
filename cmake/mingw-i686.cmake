# 32-bit Windows, cross-built with Debian's mingw-w64 i686 toolchain. Same
# numerics as 32-bit Linux: SSE2 arithmetic, no x87.
#
# The posix thread model's compilers: their C++ run-time has std::mutex and
# std::thread, which GoogleTest (and any test that checks threads) needs. Its
# winpthread part is linked in statically like the rest of the run-time.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TRIEQ_MINGW_PREFIX i686-w64-mingw32)
set(CMAKE_C_COMPILER ${TRIEQ_MINGW_PREFIX}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TRIEQ_MINGW_PREFIX}-g++-posix)
set(CMAKE_RC_COMPILER ${TRIEQ_MINGW_PREFIX}-windres)
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# Every executable carries its own C and C++ run-times, so that under wine (or
# on a user's machine) the only DLL it needs besides the system's is trieq.dll.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH /usr/${TRIEQ_MINGW_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# ctest runs the Windows programs through wine, in a throwaway prefix inside
# the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;${CMAKE_BINARY_DIR}/wineprefix")
