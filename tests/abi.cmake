# The public headers as a C99 program.
add_executable(c_headers c_headers.c)
set_target_properties(c_headers PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(c_headers PRIVATE -pedantic)
target_link_libraries(c_headers PRIVATE zelauth)
add_test(NAME Abi.HeadersCompileAsC COMMAND c_headers)
# The same headers straight from the source tree, before any build has
# generated zelauth_time.h: they still compile, only without the time_t check.
add_test(NAME Abi.SourceTreeHeadersCompileAlone
         COMMAND ${CMAKE_C_COMPILER} -std=c99 -pedantic -Werror -fsyntax-only
                 -I ${PROJECT_SOURCE_DIR}/h -I ${PROJECT_SOURCE_DIR}/platform
                 ${CMAKE_CURRENT_SOURCE_DIR}/c_headers.c)
# The C++ layer below C++17 stops with its own message, not with the
# standard library's errors on string_view.
add_test(NAME Abi.CxxLayerNamesTheStandardItNeeds
         COMMAND ${CMAKE_CXX_COMPILER} -std=c++14 -fsyntax-only -x c++
                 -I ${PROJECT_SOURCE_DIR}/h -I ${PROJECT_SOURCE_DIR}/platform
                 ${PROJECT_SOURCE_DIR}/h/zelauth.hpp)
set_tests_properties(Abi.CxxLayerNamesTheStandardItNeeds PROPERTIES
                     PASS_REGULAR_EXPRESSION "zelauth.hpp needs C\\+\\+17")
if(ZELAUTH_SANITIZE)
  target_compile_definitions(test_abi PRIVATE ZELAUTH_SANITIZED=1)
endif()
