# Installation: headers under include/zelauth/, the three shared objects
# with their SONAME links, a pkg-config file and a CMake package.
include(CMakePackageConfigHelpers)

set(ZELAUTH_INCLUDE_SUBDIR ${CMAKE_INSTALL_INCLUDEDIR}/zelauth)
# INCLUDES too: a consumer's CMake older than 3.23 does not read file sets.
install(TARGETS zelauth zelcsock zelhmac EXPORT zelauthTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  FILE_SET HEADERS DESTINATION ${ZELAUTH_INCLUDE_SUBDIR}
  INCLUDES DESTINATION ${ZELAUTH_INCLUDE_SUBDIR})
install(EXPORT zelauthTargets NAMESPACE zelauth::
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelauth)

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/zelauthConfig.cmake.in
  ${PROJECT_BINARY_DIR}/zelauthConfig.cmake
  INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelauth)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/zelauthConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/zelauthConfig.cmake
  ${PROJECT_BINARY_DIR}/zelauthConfigVersion.cmake
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/zelauth)

# The pkg-config file finds its prefix from where it lies (${pcfiledir}),
# so the tree works under any --prefix given at install time, and moved.
file(RELATIVE_PATH ZELAUTH_PC_UP /${CMAKE_INSTALL_LIBDIR}/pkgconfig /)
string(REGEX REPLACE "/$" "" ZELAUTH_PC_UP "${ZELAUTH_PC_UP}")
set(ZELAUTH_PC_PREFIX "\${pcfiledir}/${ZELAUTH_PC_UP}")
foreach(dir LIBDIR INCLUDEDIR)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${dir}}")
    set(ZELAUTH_PC_${dir} "${CMAKE_INSTALL_${dir}}")
  else()
    set(ZELAUTH_PC_${dir} "\${prefix}/${CMAKE_INSTALL_${dir}}")
  endif()
endforeach()
configure_file(${PROJECT_SOURCE_DIR}/cmake/zelauth.pc.in ${PROJECT_BINARY_DIR}/zelauth.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/zelauth.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
