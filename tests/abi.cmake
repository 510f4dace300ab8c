# The public headers as a C99 program.
add_executable(c_headers c_headers.c)
set_target_properties(c_headers PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
target_compile_options(c_headers PRIVATE -pedantic)
target_link_libraries(c_headers PRIVATE zelauth)
add_test(NAME Abi.HeadersCompileAsC COMMAND c_headers)
if(ZELAUTH_SANITIZE)
  target_compile_definitions(test_abi PRIVATE ZELAUTH_SANITIZED=1)
endif()
