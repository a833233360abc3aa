# cmake -DFORMAT=pe|elf -DTOOL=<objdump|nm> -DLIBRARY=<file> [-DPROGRAM_DIR=<dir>]
#   [-DPE_MACHINE=pei-i386|pei-x86-64] [-DEXPORTS=name,name...] -P check_exports.cmake
#
# EXPORTS, by default _StartFilter, is the whole list of functions the
# library must export, no more and no fewer (the streaming library passes its
# trieq_eq_* calls); what is said of _StartFilter below holds for each.
#
# The library's binary interface as a host's loader sees it:
#   pe:  trieq.dll (and every program) is of the file format PE_MACHINE, when
#        given: a 64-bit host cannot load a 32-bit DLL, nor the reverse.
#        trieq.dll exports exactly one entry, by the name _StartFilter (no
#        other name, no ordinal-only entry), and imports from KERNEL32.dll and
#        msvcrt.dll only. Every program (*.exe) in PROGRAM_DIR imports nothing
#        but those and trieq.dll (the run-times are linked in statically).
#   elf: libtrieq.so defines exactly one dynamic symbol, the function
#        _StartFilter.
# Both: the library takes no mathematical function from the C run-time (its
# own arc tangent and 10^x are in support/, sqrt is the instruction): no
# import (pe) or undefined dynamic symbol (elf) named like atan, pow, exp,
# log, sqrt, their float and long double variants or their relatives.
cmake_minimum_required(VERSION 3.25)

# Names of the C run-time's mathematical functions: the C names with their f
# and l variants, glibc's __*_finite entries, msvcrt's _CI* intrinsics and
# _-prefixed spellings.
set(maths_names "a?(sin|cos|tan)h?|atan2|exp|exp2|exp10|expm1|pow|pow10|log|log10|log2|log1p|logb|sqrt|cbrt|hypot|sincos|erfc?|[lt]gamma")
set(maths_regex "^(_|__|_CI)?(${maths_names})[fl]?(_finite)?$")

function(check_maths_names what names)
  foreach(name IN LISTS names)
    if(name MATCHES "${maths_regex}")
      list(APPEND failures "${what} takes the maths function ${name} from the C run-time")
    endif()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

function(run_tool out)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${ARGN} failed (${rc}): ${err}")
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# objdump's name for a PE file's format, checked against PE_MACHINE.
function(check_pe_machine file text)
  if(PE_MACHINE AND NOT text MATCHES "file format ${PE_MACHINE}\n")
    string(REGEX MATCH "file format [^\n]*" found "${text}")
    set(failures ${failures} "${file}: ${found}, not ${PE_MACHINE}" PARENT_SCOPE)
  endif()
endfunction()

# DLL names a PE file imports, from objdump -p; checks its format too.
function(pe_imports file out)
  run_tool(text "${TOOL}" -p "${file}")
  check_pe_machine("${file}" "${text}")
  set(failures ${failures} PARENT_SCOPE)
  string(REGEX MATCHALL "DLL Name: [^\r\n]+" lines "${text}")
  set(names)
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^DLL Name: " "" name "${line}")
    string(STRIP "${name}" name)
    list(APPEND names "${name}")
  endforeach()
  set(${out} "${names}" PARENT_SCOPE)
endfunction()

set(failures)
if(NOT DEFINED EXPORTS)
  set(EXPORTS _StartFilter)
endif()
string(REPLACE "," ";" EXPORTS "${EXPORTS}")
list(SORT EXPORTS)
list(LENGTH EXPORTS export_count)

if(FORMAT STREQUAL "pe")
  run_tool(text "${TOOL}" -p "${LIBRARY}")

  # Entries of the export address table: counts every export, named or not.
  if(NOT text MATCHES "Export Address Table -- Ordinal Base [0-9]+\n(([ \t]+\\[[^\n]*\n)*)")
    list(APPEND failures "no export table")
  else()
    string(REGEX MATCHALL "\\[ *[0-9]+\\] \\+base\\[ *[0-9]+\\] [0-9a-f]+ Export RVA"
           entries "${CMAKE_MATCH_1}")
    list(LENGTH entries count)
    if(NOT count EQUAL export_count)
      list(APPEND failures "export address table has ${count} entries, not ${export_count}")
    endif()
  endif()

  # Exported names, from the name pointer table.
  if(text MATCHES "\\[Ordinal/Name Pointer\\] Table\n(([ \t]+\\[[^\n]*\n)*)")
    # One row a line: "[   0] name".
    string(REPLACE "\n" ";" rows "${CMAKE_MATCH_1}")
    set(names)
    foreach(row IN LISTS rows)
      if(row MATCHES "\\] ([^ \t\r]+)")
        list(APPEND names "${CMAKE_MATCH_1}")
      endif()
    endforeach()
  else()
    set(names)
  endif()
  list(SORT names)
  if(NOT names STREQUAL EXPORTS)
    list(APPEND failures "exported names are [${names}], not [${EXPORTS}]")
  endif()

  pe_imports("${LIBRARY}" imports)
  foreach(dll IN LISTS imports)
    if(NOT dll MATCHES "^(KERNEL32|msvcrt)\\.dll$")
      list(APPEND failures "${LIBRARY} imports ${dll}")
    endif()
  endforeach()
  # Imported functions: the rows of every DLL's member list.
  string(REGEX MATCHALL "\n\t[0-9a-f]+\t +[0-9]+  [^\n]+" rows "${text}")
  set(functions)
  foreach(row IN LISTS rows)
    string(REGEX REPLACE "^\n\t[0-9a-f]+\t +[0-9]+  ([^ \t\n]+).*$" "\\1" name "${row}")
    list(APPEND functions "${name}")
  endforeach()
  list(LENGTH functions function_count)
  if(function_count EQUAL 0)
    list(APPEND failures "no imported functions found in ${LIBRARY}")
  endif()
  check_maths_names("${LIBRARY}" "${functions}")
  if(NOT "KERNEL32.dll" IN_LIST imports)
    list(APPEND failures "${LIBRARY} imports [${imports}], without KERNEL32.dll")
  endif()
  message(STATUS "${LIBRARY}: exports [${names}], imports [${imports}]")

  if(PROGRAM_DIR)
    file(GLOB programs "${PROGRAM_DIR}/*.exe")
    if(NOT programs)
      list(APPEND failures "no programs in ${PROGRAM_DIR}")
    endif()
  endif()
  foreach(program IN LISTS programs)
    pe_imports("${program}" imports)
    foreach(dll IN LISTS imports)
      if(NOT dll MATCHES "^(KERNEL32|msvcrt|trieq|trieq_eq)\\.dll$")
        list(APPEND failures "${program} imports ${dll}")
      endif()
    endforeach()
    message(STATUS "${program}: imports [${imports}]")
  endforeach()

elseif(FORMAT STREQUAL "elf")
  run_tool(text "${TOOL}" -D --defined-only "${LIBRARY}")
  string(REGEX MATCHALL "[^\n]+" rows "${text}")
  set(names)
  foreach(row IN LISTS rows)
    if(row MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
      list(APPEND names "${CMAKE_MATCH_2}")
      if(CMAKE_MATCH_2 IN_LIST EXPORTS AND NOT CMAKE_MATCH_1 STREQUAL "T")
        list(APPEND failures "${CMAKE_MATCH_2} has symbol type ${CMAKE_MATCH_1}, not T")
      endif()
    endif()
  endforeach()
  list(SORT names)
  if(NOT names STREQUAL EXPORTS)
    list(APPEND failures "defined dynamic symbols are [${names}], not [${EXPORTS}]")
  endif()
  message(STATUS "${LIBRARY}: defines [${names}]")

  run_tool(text "${TOOL}" -D --undefined-only "${LIBRARY}")
  string(REGEX MATCHALL "[^\n]+" rows "${text}")
  set(undefined)
  foreach(row IN LISTS rows)
    if(row MATCHES "^ *[A-Za-z] ([^@ ]+)")
      list(APPEND undefined "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  check_maths_names("${LIBRARY}" "${undefined}")
  message(STATUS "${LIBRARY}: needs [${undefined}]")

else()
  message(FATAL_ERROR "FORMAT must be pe or elf")
endif()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "binary interface:\n  ${text}")
endif()
