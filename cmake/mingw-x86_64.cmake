# 64-bit Windows, cross-built with Debian's mingw-w64 x86_64 toolchain. SSE2
# is the x86-64 baseline and its only floating-point arithmetic for float and
# double, so no extra flags are needed for the numerics.
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TRIEQ_MINGW_PREFIX x86_64-w64-mingw32)
include("${CMAKE_CURRENT_LIST_DIR}/mingw-common.cmake")

# ctest runs the Windows programs through 64-bit wine, in a throwaway 64-bit
# prefix inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;--win64;${CMAKE_BINARY_DIR}/wineprefix")
