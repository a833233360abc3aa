# Runs inside `cmake --install` (see TrieqInstall.cmake): writes a .pc file for
# the prefix being installed into, CMAKE_INSTALL_PREFIX as it is now, and
# installs it into the library folder's pkgconfig/. Given: TRIEQ_PC_TEMPLATE,
# TRIEQ_PC_OUTPUT, TRIEQ_PC_VERSION, TRIEQ_PC_DESCRIPTION, and TRIEQ_LIBDIR and
# TRIEQ_INCLUDEDIR, relative to the prefix or absolute.
set(TRIEQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
foreach(kind LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${TRIEQ_${kind}}")
    set(TRIEQ_PC_${kind} "${TRIEQ_${kind}}")
    set(full_${kind} "${TRIEQ_${kind}}")
  else()
    set(TRIEQ_PC_${kind} "\${prefix}/${TRIEQ_${kind}}")
    set(full_${kind} "${CMAKE_INSTALL_PREFIX}/${TRIEQ_${kind}}")
  endif()
endforeach()
configure_file("${TRIEQ_PC_TEMPLATE}" "${TRIEQ_PC_OUTPUT}" @ONLY)
file(INSTALL DESTINATION "${full_LIBDIR}/pkgconfig" TYPE FILE FILES "${TRIEQ_PC_OUTPUT}")
