# The width of time_t in the library's objects, which fixes the layout of
# bf_client_entry (its walltime_last_attempt is a time_t). On 32-bit glibc
# that width follows _TIME_BITS, which the library's builder and each
# caller choose apart. It goes into a generated public header,
# zelauth_time.h, against which brute_force.h checks the caller's time_t:
# a caller built with another width fails to compile instead of misreading
# every member after that field. Checked anew at each configuration, with
# the flags the library's C++ objects get (they assert it once more).
include(CheckTypeSize)
unset(ZELAUTH_TIME_T_SIZE CACHE)
unset(HAVE_ZELAUTH_TIME_T_SIZE CACHE)
set(CMAKE_EXTRA_INCLUDE_FILES time.h)
set(CMAKE_REQUIRED_QUIET ON)
check_type_size(time_t ZELAUTH_TIME_T_SIZE LANGUAGE CXX)
unset(CMAKE_EXTRA_INCLUDE_FILES)
unset(CMAKE_REQUIRED_QUIET)
if(NOT HAVE_ZELAUTH_TIME_T_SIZE)
  message(FATAL_ERROR "zelauth: cannot find the size of time_t with this compiler")
endif()
message(STATUS "zelauth: time_t has ${ZELAUTH_TIME_T_SIZE} bytes in this build")
set(ZELAUTH_GENERATED_INCLUDE_DIR ${PROJECT_BINARY_DIR}/include)
configure_file(${CMAKE_CURRENT_LIST_DIR}/zelauth_time.h.in ${ZELAUTH_GENERATED_INCLUDE_DIR}/zelauth_time.h @ONLY)
