# The default nonce callback's process-wide counter under ThreadSanitizer:
# the nonce table's source and the platform's, instrumented for threads in
# a program of their own (ThreadSanitizer cannot share one with the
# address sanitizer of the other tests).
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
  get_target_property(csock_sources zelcsock SOURCES)
  get_target_property(hmac_sources zelhmac SOURCES)
  set(platform_sources ${csock_sources} ${hmac_sources})
  list(FILTER platform_sources INCLUDE REGEX "\\.c$")
  list(TRANSFORM platform_sources PREPEND ${PROJECT_SOURCE_DIR}/)
  add_executable(threads_nonce_counter threads/nonce_counter.cpp
    ${PROJECT_SOURCE_DIR}/src/engine/nonce_table.cpp ${platform_sources})
  target_include_directories(threads_nonce_counter PRIVATE
    ${PROJECT_SOURCE_DIR}/h ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/platform)
  # Only ThreadSanitizer: the program links none of the libraries, so it
  # gets the warnings without the build's address sanitizer.
  target_compile_options(threads_nonce_counter PRIVATE -fsanitize=thread -g -O1)
  target_link_options(threads_nonce_counter PRIVATE -fsanitize=thread)
  target_link_libraries(threads_nonce_counter PRIVATE zelauth_warnings Threads::Threads)
  add_test(NAME Threads.DefaultNonceCounter COMMAND threads_nonce_counter)
  set_tests_properties(Threads.DefaultNonceCounter PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endif()
