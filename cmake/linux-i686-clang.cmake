# 32-bit Linux on x86 with clang 14 (for the fuzz harness; its sanitizer and
# libFuzzer run-times for i386 come with libclang-rt-14-dev).
set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
include("${CMAKE_CURRENT_LIST_DIR}/linux-i686-common.cmake")
