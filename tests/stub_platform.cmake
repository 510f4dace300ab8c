# A platform as a device has it: our own platform code in libraries that
# export exactly the services the library may import (one version script
# each), in a directory of their own. The test loads the library against
# them and runs exchanges through it.
set(ZELAUTH_STUB_DIR ${CMAKE_CURRENT_BINARY_DIR}/stub_platform)
foreach(lib zelcsock zelhmac)
  get_target_property(sources ${lib} SOURCES)
  list(TRANSFORM sources PREPEND ${PROJECT_SOURCE_DIR}/)
  set(map ${CMAKE_CURRENT_SOURCE_DIR}/stub_platform/${lib}.map)
  add_library(stub_${lib} SHARED ${sources})
  set_target_properties(stub_${lib} PROPERTIES OUTPUT_NAME ${lib} VERSION ${ZELAUTH_PLATFORM_VERSION}
    SOVERSION ${ZELAUTH_PLATFORM_SOVERSION}
    LIBRARY_OUTPUT_DIRECTORY ${ZELAUTH_STUB_DIR} C_VISIBILITY_PRESET hidden LINK_DEPENDS ${map})
  target_include_directories(stub_${lib} PRIVATE ${PROJECT_SOURCE_DIR}/platform)
  target_link_libraries(stub_${lib} PRIVATE zelauth_warnings)
  target_link_options(stub_${lib} PRIVATE -Wl,--version-script=${map})
endforeach()

# stub_platform_test(NAME SOURCE [ON_STUB]): a test program linked with the
# library; ON_STUB runs it against the stub platform, every symbol bound at
# load time, so that an import the stub lacks fails the test even where no
# exchange calls it.
function(stub_platform_test name source)
  get_filename_component(target ${source} NAME_WE)
  set(target stub_platform_${target})
  add_executable(${target} stub_platform/${source})
  target_link_libraries(${target} PRIVATE zelauth zeltest_headers GTest::gtest_main)
  add_test(NAME StubPlatform.${name} COMMAND ${target})
  if(ARGN STREQUAL "ON_STUB")
    add_dependencies(${target} stub_zelcsock stub_zelhmac)
    set_tests_properties(StubPlatform.${name} PROPERTIES
      ENVIRONMENT "LD_LIBRARY_PATH=${ZELAUTH_STUB_DIR};LD_BIND_NOW=1")
  endif()
endfunction()

stub_platform_test(Exchanges exchange.cpp ON_STUB)
target_link_libraries(stub_platform_exchange PRIVATE ${CMAKE_DL_LIBS})
target_compile_definitions(stub_platform_exchange PRIVATE ZELAUTH_STUB_DIR="${ZELAUTH_STUB_DIR}")
# A platform whose hash library writes its hex digits in capitals (the
# program's own HASH_Hash2Hex takes the place of the platform's).
stub_platform_test(CapitalHexDigits capital_hex.cpp)
# A field map that keeps every entry a later add overrides (the program's
# own map services, on the stub platform).
stub_platform_test(KeepingMap keeping_map.cpp ON_STUB)
# A platform whose Base64 decoded size is room, not the exact count (the
# program's own cbase64_decode_size takes the place of the platform's).
stub_platform_test(Base64SizeBound base64_size_bound.cpp)
