# Callers in C and in C++ that wrap the C headers in extern "C".
add_executable(c_enum_values c_callers/enum_values.c)
set_target_properties(c_enum_values PROPERTIES C_STANDARD 11 C_EXTENSIONS OFF)
target_compile_options(c_enum_values PRIVATE -pedantic)
target_link_libraries(c_enum_values PRIVATE zelauth)
add_test(NAME CCallers.EnumValuesOutsideTheVocabulary COMMAND c_enum_values)

add_executable(cxx_extern_c c_callers/extern_c.cpp)
target_link_libraries(cxx_extern_c PRIVATE zelauth)
add_test(NAME CCallers.CxxWrapsHeadersInExternC COMMAND cxx_extern_c)
