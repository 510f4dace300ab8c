# A caller whose time_t differs from the library's fails to compile, since
# the layout of bf_client_entry follows time_t; one built like the library
# compiles. On 32-bit glibc -D_TIME_BITS=64 gives such a caller; elsewhere
# it changes nothing, and the caller compiles.
include(CheckTypeSize)
set(ZELTEST_TIME_BITS_64 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64)
unset(ZELTEST_TIME64_SIZE CACHE)
unset(HAVE_ZELTEST_TIME64_SIZE CACHE)
set(CMAKE_EXTRA_INCLUDE_FILES time.h)
set(CMAKE_REQUIRED_DEFINITIONS ${ZELTEST_TIME_BITS_64})
set(CMAKE_REQUIRED_QUIET ON)
check_type_size(time_t ZELTEST_TIME64_SIZE LANGUAGE C)
unset(CMAKE_EXTRA_INCLUDE_FILES)
unset(CMAKE_REQUIRED_DEFINITIONS)
unset(CMAKE_REQUIRED_QUIET)
if(ZELTEST_TIME64_SIZE EQUAL ZELAUTH_TIME_T_SIZE)
  set(same TRUE)
else()
  set(same FALSE)
endif()
separate_arguments(c_flags UNIX_COMMAND "${CMAKE_C_FLAGS}")
if(CMAKE_C_COMPILER_TARGET)  # clang for another target: its --target
  list(PREPEND c_flags "${CMAKE_C_COMPILE_OPTIONS_TARGET}${CMAKE_C_COMPILER_TARGET}")
endif()
string(REPLACE ";" "|" c_flags "${c_flags}")
string(REPLACE ";" "|" extra "${ZELTEST_TIME_BITS_64}")
add_test(NAME Abi.CallerWithAnotherTimeTDoesNotCompile
  COMMAND ${CMAKE_COMMAND} -DCC=${CMAKE_C_COMPILER} -DCXX=${CMAKE_CXX_COMPILER} "-DFLAGS=${c_flags}"
          "-DEXTRA=${extra}" -DSAME=${same} -DSOURCE=${CMAKE_CURRENT_SOURCE_DIR}/c_callers/time_width.c
          "-DINCLUDES=${PROJECT_SOURCE_DIR}/h|${ZELAUTH_GENERATED_INCLUDE_DIR}|${PROJECT_SOURCE_DIR}/platform"
          -P ${CMAKE_CURRENT_SOURCE_DIR}/c_callers/time_width_check.cmake)
