# Programs run under ThreadSanitizer, each apart from the other tests
# (ThreadSanitizer cannot share a program with the address sanitizer).
#   zelauth_tsan_test(<test> <target> SOURCES <files...> [INCLUDES <dirs...>])
# builds the program and registers its test where the compiler has
# ThreadSanitizer, threads are found, and the build is not a cross build:
# ThreadSanitizer re-executes its program, which qemu-user cannot follow.
include_guard(GLOBAL)

include(CheckCXXSourceCompiles)
set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
check_cxx_source_compiles("int main() { return 0; }" ZELAUTH_HAVE_TSAN)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
find_package(Threads)

function(zelauth_tsan_test test target)
  cmake_parse_arguments(arg "" "" "SOURCES;INCLUDES" ${ARGN})
  if(NOT ZELAUTH_HAVE_TSAN OR NOT Threads_FOUND OR CMAKE_CROSSCOMPILING)
    return()
  endif()
  add_executable(${target} ${arg_SOURCES})
  target_include_directories(${target} PRIVATE ${arg_INCLUDES})
  # Only ThreadSanitizer: the program links none of the libraries, so it
  # gets the warnings without the build's address sanitizer.
  target_compile_options(${target} PRIVATE -fsanitize=thread -g -O1)
  target_link_options(${target} PRIVATE -fsanitize=thread)
  target_link_libraries(${target} PRIVATE zelauth_warnings Threads::Threads)
  add_test(NAME ${test} COMMAND ${target})
  set_tests_properties(${test} PROPERTIES ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1")
endfunction()
