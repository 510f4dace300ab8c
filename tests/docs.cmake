# The guide's code cannot go stale: each program in docs/examples is built
# (with the suite's warnings and sanitizers) and run, and every code block
# of docs/guide.md must equal a region of a file that is built and run.
# The guide's checks run its programs on this machine: not for a cross build.
if(CMAKE_CROSSCOMPILING)
  message(STATUS "zelauth: docs tests left out: a cross build")
  return()
endif()
file(GLOB DOC_EXAMPLES CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/examples/*.c)
foreach(src IN LISTS DOC_EXAMPLES)
  get_filename_component(name ${src} NAME_WE)
  add_executable(doc_${name} ${src})
  target_link_libraries(doc_${name} PRIVATE zelauth)
  add_test(NAME Docs.${name} COMMAND doc_${name})
  set_tests_properties(Docs.${name} PROPERTIES LABELS docs)
endforeach()

# The guide's account lookup costs the same for every name.
add_executable(doc_account_lookup_cost ${PROJECT_SOURCE_DIR}/tests/guide_account_lookup.c)
target_link_libraries(doc_account_lookup_cost PRIVATE zelauth)
add_test(NAME Docs.AccountLookupReadsEveryAccount COMMAND doc_account_lookup_cost)
set_tests_properties(Docs.AccountLookupReadsEveryAccount PROPERTIES LABELS docs)

# The same programs as a reader builds them: strict C99 on an installed
# copy through pkg-config (the build above sees the source tree).
if(ZELAUTH_PKG_CONFIG)
  add_test(NAME Docs.GuideProgramsOnInstalledCopy
    COMMAND bash ${PROJECT_SOURCE_DIR}/docs/check_installed.sh ${PROJECT_SOURCE_DIR} ${PROJECT_BINARY_DIR}
      ${CMAKE_COMMAND} ${CMAKE_C_COMPILER} "${ZELAUTH_CONSUMER_FLAGS}")
  set_tests_properties(Docs.GuideProgramsOnInstalledCopy PROPERTIES LABELS "docs;install" TIMEOUT 300)
else()
  message(STATUS "pkg-config not found: the guide's programs are not built on an installed copy")
endif()

find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND)
  add_test(NAME Docs.GuideShowsBuiltCode
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/check_guide.py ${PROJECT_SOURCE_DIR}
            doc_brute_force_guard=$<TARGET_FILE:doc_brute_force_guard>
            doc_digest_exchange=$<TARGET_FILE:doc_digest_exchange>)
  set_tests_properties(Docs.GuideShowsBuiltCode PROPERTIES LABELS docs)
  # docs/interop.md shows the code of the example server and client.
  add_test(NAME Docs.InteropShowsExampleCode
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/check_guide.py ${PROJECT_SOURCE_DIR}
            docs/interop.md)
  set_tests_properties(Docs.InteropShowsExampleCode PROPERTIES LABELS docs)
  # The guide ends with a line for every function the library exports, and
  # the prose of the README and the guide names no function that is gone.
  add_test(NAME Docs.GuideNamesEveryFunction
    COMMAND ${Python3_EXECUTABLE} ${PROJECT_SOURCE_DIR}/docs/check_functions.py ${PROJECT_SOURCE_DIR})
  set_tests_properties(Docs.GuideNamesEveryFunction PROPERTIES LABELS docs)
else()
  message(STATUS "python3 not found: the code blocks of the docs are not checked")
endif()
