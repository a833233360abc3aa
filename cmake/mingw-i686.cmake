# 32-bit Windows, cross-built with Debian's mingw-w64 i686 toolchain. Same
# numerics as 32-bit Linux: SSE2 arithmetic, no x87.
set(CMAKE_SYSTEM_PROCESSOR x86)
set(TRIEQ_MINGW_PREFIX i686-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")

# ctest runs the Windows programs through wine, in a throwaway prefix inside
# the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;${CMAKE_BINARY_DIR}/wineprefix")
