# The field map's private hash, reached from a program of its own that
# builds the platform's sources in (the libraries keep the hash hidden):
# its parts against SipHash's published example and the example server's
# SipHash, case folding of letters only; and, under ThreadSanitizer, maps
# made by several threads at once while the process key is first drawn.
get_target_property(fm_csock_sources zelcsock SOURCES)
list(FILTER fm_csock_sources INCLUDE REGEX "\\.c$")
list(TRANSFORM fm_csock_sources PREPEND ${PROJECT_SOURCE_DIR}/)
function(zelauth_field_map_hash_test name)
  add_executable(${name} field_map_hash/hash.cpp ${PROJECT_SOURCE_DIR}/examples/siphash.cpp ${fm_csock_sources})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/examples)
  target_link_libraries(${name} PRIVATE zelauth_build_flags GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST ${ARGN})
endfunction()
zelauth_field_map_hash_test(field_map_hash)
# The same checks on the form of the hash that the size-optimised build
# takes (every key through SipHash, read a byte at a time).
zelauth_field_map_hash_test(field_map_hash_bytewise TEST_PREFIX "Bytewise.")
target_compile_definitions(field_map_hash_bytewise PRIVATE ZELCSOCK_BYTEWISE_HASH)

include(${CMAKE_CURRENT_LIST_DIR}/support/thread_sanitizer.cmake)
zelauth_tsan_test(Threads.FieldMapKeyFirstUse threads_field_map_key
  SOURCES field_map_hash/first_use.cpp ${fm_csock_sources}
  INCLUDES ${PROJECT_SOURCE_DIR}/platform)
