# The default nonce callback's process-wide counter under ThreadSanitizer:
# the callback's source and the platform's, instrumented for threads in a
# program of their own.
include(${CMAKE_CURRENT_LIST_DIR}/support/thread_sanitizer.cmake)
get_target_property(csock_sources zelcsock SOURCES)
get_target_property(hmac_sources zelhmac SOURCES)
set(platform_sources ${csock_sources} ${hmac_sources})
list(FILTER platform_sources INCLUDE REGEX "\\.c$")
list(TRANSFORM platform_sources PREPEND ${PROJECT_SOURCE_DIR}/)
zelauth_tsan_test(Threads.DefaultNonceCounter threads_nonce_counter
  SOURCES threads/nonce_counter.cpp ${PROJECT_SOURCE_DIR}/src/engine/default_nonce.cpp
    ${PROJECT_SOURCE_DIR}/src/engine/wall_clock.cpp ${platform_sources}
  INCLUDES ${PROJECT_SOURCE_DIR}/h ${PROJECT_SOURCE_DIR}/src ${PROJECT_SOURCE_DIR}/platform)
