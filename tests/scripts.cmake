# The README's scripts themselves: scripts/test's progress lines, table,
# verdict and exit status, on stages made up for the test; the messages of
# the scripts for command lines they cannot run; scripts/setup on machines
# that lack packages, with stand-ins for apt-get and sudo; the clone the
# demo stage makes of the tree; build folders of a checkout that moved. Not for a cross
# build (the script runs on this machine, whatever the target).
if(NOT CMAKE_CROSSCOMPILING)
  add_test(NAME Scripts.TestCommand
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/test_command.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(Scripts.TestCommand PROPERTIES LABELS scripts TIMEOUT 60)
  add_test(NAME Scripts.UsageErrors
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/usage_errors.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(Scripts.UsageErrors PROPERTIES LABELS scripts TIMEOUT 120)
  add_test(NAME Scripts.SetupMissingPackages
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/setup_missing.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(Scripts.SetupMissingPackages PROPERTIES LABELS scripts TIMEOUT 60)
  add_test(NAME Scripts.CloneHead
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/clone_head.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(Scripts.CloneHead PROPERTIES LABELS scripts TIMEOUT 60)
  add_test(NAME Scripts.MovedCheckout
    COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/moved_checkout.sh ${PROJECT_SOURCE_DIR})
  set_tests_properties(Scripts.MovedCheckout PROPERTIES LABELS scripts TIMEOUT 60)
endif()
