# trieq_warnings: the warnings every target of the project is built with,
# library, command-line host, tests and benchmarks alike. A target takes them
# by linking it (PRIVATE); nothing outside the project sees them.
add_library(trieq_warnings INTERFACE)
target_compile_options(trieq_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wcast-qual -Wmissing-declarations
  -Wredundant-decls
  $<$<COMPILE_LANGUAGE:CXX>:-Wold-style-cast -Wnon-virtual-dtor -Woverloaded-virtual -Wextra-semi>
  $<$<CXX_COMPILER_ID:GNU>:-Wduplicated-cond -Wlogical-op>)
