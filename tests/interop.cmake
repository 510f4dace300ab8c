# Interop tests: the example server and client against real HTTP peers
# (curl, python3-requests, Apache httpd) and against each other. A missing
# peer fails its test. Each test starts its own servers on loopback ports
# and stops them. Label "interop".
if(ZELAUTH_BUILD_EXAMPLES)
  set(ZELAUTH_INTEROP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/interop)
  set(ZELAUTH_INTEROP_ENV
    "ZEL_SERVER=$<TARGET_FILE:digest_server>"
    "ZEL_CLIENT=$<TARGET_FILE:digest_client>"
    "ZEL_HTDIGEST=$<TARGET_FILE:zel-htdigest>")
  set(ZELAUTH_INTEROP_TESTS
    "ServerCurl|bash|server_curl.sh"
    "ServerPythonRequests|/usr/bin/python3|server_requests.py"
    "ClientApache|bash|client_apache.sh"
    "ClientServer|bash|client_server.sh")
  foreach(entry IN LISTS ZELAUTH_INTEROP_TESTS)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 runner)
    list(GET entry 2 script)
    add_test(NAME Interop.${name} COMMAND ${runner} ${ZELAUTH_INTEROP_DIR}/${script})
    set_tests_properties(Interop.${name} PROPERTIES
      LABELS interop TIMEOUT 300 ENVIRONMENT "${ZELAUTH_INTEROP_ENV}")
  endforeach()
endif()
