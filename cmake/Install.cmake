include(CMakePackageConfigHelpers)

install(TARGETS quenlo6 EXPORT quenlo6Targets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/include/quenlo6
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/resources)
  install(DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/resources/
    DESTINATION ${CMAKE_INSTALL_DATADIR}/quenlo6)
endif()

set(QUENLO6_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/quenlo6)
install(EXPORT quenlo6Targets NAMESPACE quenlo6:: DESTINATION ${QUENLO6_CMAKE_DIR})
set(QUENLO6_INSTALL_RESOURCE_DIR ${CMAKE_INSTALL_DATADIR}/quenlo6)
configure_package_config_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/quenlo6Config.cmake.in
  ${CMAKE_CURRENT_BINARY_DIR}/quenlo6Config.cmake INSTALL_DESTINATION ${QUENLO6_CMAKE_DIR}
  PATH_VARS QUENLO6_INSTALL_RESOURCE_DIR)
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/quenlo6ConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quenlo6Config.cmake
  ${CMAKE_CURRENT_BINARY_DIR}/quenlo6ConfigVersion.cmake DESTINATION ${QUENLO6_CMAKE_DIR})

# The .pc file locates the prefix from its own folder, so a staged install
# (cmake --install --prefix ...) stays usable.
file(RELATIVE_PATH QUENLO6_PC_TO_PREFIX "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
configure_file(${CMAKE_CURRENT_SOURCE_DIR}/cmake/quenlo6.pc.in
  ${CMAKE_CURRENT_BINARY_DIR}/quenlo6.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/quenlo6.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
