# 32-bit Linux on x86 with the host's gcc multilib.
set(CMAKE_C_COMPILER gcc)
set(CMAKE_CXX_COMPILER g++)
include("${CMAKE_CURRENT_LIST_DIR}/linux-i686-common.cmake")
