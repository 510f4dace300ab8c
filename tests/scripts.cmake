# The README's scripts themselves: scripts/test's progress lines, table,
# verdict and exit status, on stages made up for the test; the messages of
# the scripts for command lines they cannot run; scripts/setup on machines
# that lack packages, with stand-ins for apt-get and sudo; the clone the
# demo stage makes of the tree; build folders of a checkout that moved. Not for a cross
# build (the script runs on this machine, whatever the target).
if(NOT CMAKE_CROSSCOMPILING)
  # Rows: test name | script under tests/scripts | timeout in seconds.
  set(ZELAUTH_SCRIPT_TESTS
    "TestCommand|test_command.sh|60"
    "UsageErrors|usage_errors.sh|120"
    "SetupMissingPackages|setup_missing.sh|60"
    "CloneHead|clone_head.sh|60"
    "MovedCheckout|moved_checkout.sh|60")
  foreach(entry IN LISTS ZELAUTH_SCRIPT_TESTS)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 script)
    list(GET entry 2 timeout)
    add_test(NAME Scripts.${name}
      COMMAND bash ${PROJECT_SOURCE_DIR}/tests/scripts/${script} ${PROJECT_SOURCE_DIR})
    set_tests_properties(Scripts.${name} PROPERTIES LABELS scripts TIMEOUT ${timeout})
  endforeach()
endif()
