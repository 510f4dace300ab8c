# The README's test command itself: scripts/test's progress lines, table,
# verdict and exit status, on stages made up for the test. Not for a cross
# build (the script runs on this machine, whatever the target).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME Scripts.TestCommand
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/test_command.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(Scripts.TestCommand PROPERTIES LABELS scripts TIMEOUT 60)
endif()
