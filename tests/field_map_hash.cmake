# The field map's private hash, reached from a program of its own that
# builds the platform's sources in (the libraries keep the hash hidden):
# its parts against SipHash's published example and the example server's
# SipHash, case folding of letters only; and, under ThreadSanitizer, maps
# made by several threads at once while the process key is first drawn.
get_target_property(fm_csock_sources zelcsock SOURCES)
list(FILTER fm_csock_sources INCLUDE REGEX "\\.c$")
list(TRANSFORM fm_csock_sources PREPEND ${PROJECT_SOURCE_DIR}/)
add_executable(field_map_hash field_map_hash/hash.cpp ${PROJECT_SOURCE_DIR}/examples/siphash.cpp ${fm_csock_sources})
target_include_directories(field_map_hash PRIVATE ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/examples)
target_link_libraries(field_map_hash PRIVATE zelauth_build_flags GTest::gtest_main)
gtest_discover_tests(field_map_hash DISCOVERY_MODE PRE_TEST)

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
check_cxx_source_compiles("int main() { return 0; }" ZELAUTH_HAVE_TSAN)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
find_package(Threads)
# Not in cross builds: ThreadSanitizer re-executes its program, which
# qemu-user cannot follow.
if(ZELAUTH_HAVE_TSAN AND Threads_FOUND AND NOT CMAKE_CROSSCOMPILING)
  add_executable(threads_field_map_key field_map_hash/first_use.cpp ${fm_csock_sources})
  target_include_directories(threads_field_map_key PRIVATE ${PROJECT_SOURCE_DIR}/platform)
  target_compile_options(threads_field_map_key PRIVATE -fsanitize=thread -g -O1)
  target_link_options(threads_field_map_key PRIVATE -fsanitize=thread)
  target_link_libraries(threads_field_map_key PRIVATE zelauth_warnings Threads::Threads)
  add_test(NAME Threads.FieldMapKeyFirstUse COMMAND threads_field_map_key)
  set_tests_properties(Threads.FieldMapKeyFirstUse PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endif()
