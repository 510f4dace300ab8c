# Cross builds: the test programs without optimisation, which halves their
# compile time on a small CI machine; the libraries and objects they test
# keep the build's flags (the size-optimised device build).
if(CMAKE_CROSSCOMPILING)
  function(zelauth_unoptimised_tests)
    get_property(targets DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(t IN LISTS targets)
      get_target_property(type ${t} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_compile_options(${t} PRIVATE -O0)
      endif()
    endforeach()
  endfunction()
  # At the end of this folder, when every test program is defined.
  cmake_language(DEFER CALL zelauth_unoptimised_tests)
endif()
