# 64-bit Windows, cross-built with Debian's mingw-w64 x86_64 toolchain. SSE2
# is the x86-64 baseline and its only floating-point arithmetic for float and
# double, so no extra flags are needed for the numerics.
#
# The posix thread model's compilers, as for the 32-bit DLL: GoogleTest needs
# std::mutex; the winpthread part is linked in statically with the rest.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(TRIEQ_MINGW_PREFIX x86_64-w64-mingw32)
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

# ctest runs the Windows programs through 64-bit wine, in a throwaway 64-bit
# prefix inside the build folder.
set(CMAKE_CROSSCOMPILING_EMULATOR "${CMAKE_CURRENT_LIST_DIR}/wine-run;--win64;${CMAKE_BINARY_DIR}/wineprefix")
