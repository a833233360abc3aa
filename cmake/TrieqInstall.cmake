# What `cmake --install` puts under the prefix:
#   lib/libtrieq.so.0.1.0, .so.0, .so   the library (Windows: bin/trieq.dll and
#                                       lib/libtrieq.dll.a, its import library)
#   include/trieq/trieq.h, filter_job.h the public header
#   lib/pkgconfig/trieq.pc              pkg-config trieq
#   lib/cmake/trieq/                    find_package(trieq) -> trieq::trieq
# and the streaming library beside it:
#   lib/libtrieq_eq.so.0.1.0, .so.0, .so (Windows: bin/trieq_eq.dll and
#                                       lib/libtrieq_eq.dll.a)
#   include/trieq/trieq_eq.h            its header
#   lib/pkgconfig/trieq_eq.pc           pkg-config trieq_eq
#   the same CMake package              find_package(trieq COMPONENTS eq)
#                                       -> trieq::trieq_eq
# The trieq command and its manual page are installed by cli/.
include(CMakePackageConfigHelpers)

install(TARGETS trieq trieq_eq EXPORT trieqTargets
  RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}"
  LIBRARY DESTINATION "${CMAKE_INSTALL_LIBDIR}"
  ARCHIVE DESTINATION "${CMAKE_INSTALL_LIBDIR}")
install(DIRECTORY include/trieq DESTINATION "${CMAKE_INSTALL_INCLUDEDIR}"
  FILES_MATCHING PATTERN "*.h")

# The CMake package. Its files find the prefix from where they lie, so the
# installed tree may be moved.
set(TRIEQ_PACKAGE_DIR "${CMAKE_INSTALL_LIBDIR}/cmake/trieq")
install(EXPORT trieqTargets NAMESPACE trieq:: DESTINATION "${TRIEQ_PACKAGE_DIR}")
configure_package_config_file("${CMAKE_CURRENT_LIST_DIR}/trieqConfig.cmake.in"
  "${PROJECT_BINARY_DIR}/package/trieqConfig.cmake"
  INSTALL_DESTINATION "${TRIEQ_PACKAGE_DIR}")
# The soname changes only with the major version, and so does what a
# find_package(trieq X.Y) accepts. The file also refuses a build of another
# pointer size.
write_basic_package_version_file("${PROJECT_BINARY_DIR}/package/trieqConfigVersion.cmake"
  COMPATIBILITY SameMajorVersion)
install(FILES "${PROJECT_BINARY_DIR}/package/trieqConfig.cmake"
              "${PROJECT_BINARY_DIR}/package/trieqConfigVersion.cmake"
  DESTINATION "${TRIEQ_PACKAGE_DIR}")

# The .pc files are written while installing, not while configuring, so that
# they name the prefix actually installed into (cmake --install --prefix DIR).
foreach(pc trieq trieq_eq)
  install(CODE "
    set(TRIEQ_PC_TEMPLATE \"${CMAKE_CURRENT_LIST_DIR}/${pc}.pc.in\")
    set(TRIEQ_PC_OUTPUT \"${PROJECT_BINARY_DIR}/package/${pc}.pc\")
    set(TRIEQ_PC_VERSION \"${PROJECT_VERSION}\")
    set(TRIEQ_PC_DESCRIPTION \"${PROJECT_DESCRIPTION}\")
    set(TRIEQ_LIBDIR \"${CMAKE_INSTALL_LIBDIR}\")
    set(TRIEQ_INCLUDEDIR \"${CMAKE_INSTALL_INCLUDEDIR}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/install_pkgconfig.cmake\")
  ")
endforeach()
