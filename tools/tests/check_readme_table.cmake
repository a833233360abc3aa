# cmake -DPROGRAM=<trieq_settings_table> -DREADME=<README.md> -P check_readme_table.cmake
#
# The README shows, between the lines "<!-- settings table -->" and
# "<!-- end of settings table -->", exactly what the program prints.
cmake_minimum_required(VERSION 3.25)

execute_process(COMMAND "${PROGRAM}" RESULT_VARIABLE rc OUTPUT_VARIABLE printed ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${PROGRAM} failed (${rc}): ${err}")
endif()

file(READ "${README}" text)
set(begin "<!-- settings table -->\n")
set(end "<!-- end of settings table -->")
string(FIND "${text}" "${begin}" at)
string(FIND "${text}" "${end}" until)
if(at LESS 0 OR until LESS at)
  message(FATAL_ERROR "${README} has no settings table between '${begin}' and '${end}'")
endif()
string(LENGTH "${begin}" skip)
math(EXPR from "${at} + ${skip}")
math(EXPR length "${until} - ${from}")
string(SUBSTRING "${text}" ${from} ${length} shown)

if(NOT shown STREQUAL printed)
  file(WRITE "${CMAKE_CURRENT_BINARY_DIR}/settings_table.md" "${printed}")
  message(FATAL_ERROR "The settings table in ${README} differs from what ${PROGRAM} prints now; "
                      "its output is in ${CMAKE_CURRENT_BINARY_DIR}/settings_table.md")
endif()
message(STATUS "The README's settings table is the program's output")
