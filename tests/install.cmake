# The installed tree as users get it: install into a temporary prefix and
# build a C consumer (pkg-config) and a C++ consumer (find_package) on it.
# The consumers take ZELAUTH_CONSUMER_FLAGS (tests/CMakeLists.txt).
# The consumers of a cross build could not run on this machine.
if(CMAKE_CROSSCOMPILING)
  message(STATUS "zelauth: install test left out: a cross build")
  return()
endif()
if(ZELAUTH_PKG_CONFIG)
  add_test(NAME Install.PkgConfigAndCMakeConsumers
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/install/run.sh ${PROJECT_BINARY_DIR} ${CMAKE_COMMAND}
      ${CMAKE_C_COMPILER} ${CMAKE_CXX_COMPILER} ${CMAKE_GENERATOR} "${ZELAUTH_CONSUMER_FLAGS}")
  set_tests_properties(Install.PkgConfigAndCMakeConsumers PROPERTIES LABELS install TIMEOUT 300)
else()
  message(STATUS "pkg-config not found: the install test is not registered")
endif()
