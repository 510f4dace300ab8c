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

add_executable(stub_platform_exchange stub_platform/exchange.cpp)
target_link_libraries(stub_platform_exchange PRIVATE zelauth zeltest_headers GTest::gtest_main ${CMAKE_DL_LIBS})
add_dependencies(stub_platform_exchange stub_zelcsock stub_zelhmac)
target_compile_definitions(stub_platform_exchange PRIVATE ZELAUTH_STUB_DIR="${ZELAUTH_STUB_DIR}")
# Every symbol bound at load time, so that an import the stub lacks fails
# the test even where no exchange calls it.
add_test(NAME StubPlatform.Exchanges COMMAND stub_platform_exchange)
set_tests_properties(StubPlatform.Exchanges PROPERTIES
  ENVIRONMENT "LD_LIBRARY_PATH=${ZELAUTH_STUB_DIR};LD_BIND_NOW=1")

# A platform whose hash library writes its hex digits in capitals (the
# program's own HASH_Hash2Hex takes the place of the platform's).
add_executable(stub_platform_capital_hex stub_platform/capital_hex.cpp)
target_link_libraries(stub_platform_capital_hex PRIVATE zelauth zeltest_headers GTest::gtest_main)
add_test(NAME StubPlatform.CapitalHexDigits COMMAND stub_platform_capital_hex)

# A field map that keeps every entry a later add overrides (the program's
# own map services, on the stub platform).
add_executable(stub_platform_keeping_map stub_platform/keeping_map.cpp)
target_link_libraries(stub_platform_keeping_map PRIVATE zelauth zeltest_headers GTest::gtest_main)
add_dependencies(stub_platform_keeping_map stub_zelcsock stub_zelhmac)
add_test(NAME StubPlatform.KeepingMap COMMAND stub_platform_keeping_map)
set_tests_properties(StubPlatform.KeepingMap PROPERTIES
  ENVIRONMENT "LD_LIBRARY_PATH=${ZELAUTH_STUB_DIR};LD_BIND_NOW=1")

# A platform whose Base64 decoded size is room, not the exact count (the
# program's own cbase64_decode_size takes the place of the platform's).
add_executable(stub_platform_base64_size_bound stub_platform/base64_size_bound.cpp)
target_link_libraries(stub_platform_base64_size_bound PRIVATE zelauth zeltest_headers GTest::gtest_main)
add_test(NAME StubPlatform.Base64SizeBound COMMAND stub_platform_base64_size_bound)
