# The installed tree as users get it: install into a temporary prefix and
# build a C consumer (pkg-config) and a C++ consumer (find_package) on it.
# A sanitized build installs sanitized libraries, so the consumers get the
# same sanitizer flags; -Werror follows ZELAUTH_WERROR.
# The consumers of a cross build could not run on this machine.
if(CMAKE_CROSSCOMPILING)
  message(STATUS "zelauth: install test left out: a cross build")
  return()
endif()
find_program(ZELAUTH_PKG_CONFIG pkg-config)
if(ZELAUTH_PKG_CONFIG)
  set(consumer_flags "")
  if(ZELAUTH_SANITIZE)
    list(JOIN ZELAUTH_SAN_FLAGS " " consumer_flags)
  endif()
  if(ZELAUTH_WERROR)
    string(APPEND consumer_flags " -Werror")
  endif()
  add_test(NAME Install.PkgConfigAndCMakeConsumers
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/run.sh ${PROJECT_BINARY_DIR} ${CMAKE_COMMAND}
      ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} ${CMAKE_GENERATOR} "${consumer_flags}")
  set_tests_properties(Install.PkgConfigAndCMakeConsumers PROPERTIES LABELS install TIMEOUT 300)
else()
  message(STATUS "pkg-config not found: the install test is not registered")
endif()
