# Interop tests: the example server and client against real HTTP peers
# (curl, wget, python3-requests and httpx, Apache httpd, lighttpd, libmicrohttpd's own
# Digest code, headless Chromium and Firefox) and against each other,
# and hostile clients against the server. A missing
# peer fails its test. Each test starts its own servers on loopback ports
# and stops them. Label "interop".
if(ZELAUTH_BUILD_EXAMPLES)
  set(ZELAUTH_INTEROP_DIR ${CMAKE_CURRENT_SOURCE_DIR}/interop)
  # A server on libmicrohttpd's own Digest code, for the example client.
  add_executable(interop_mhd_peer ${ZELAUTH_INTEROP_DIR}/mhd_digest_peer.c)
  target_link_libraries(interop_mhd_peer PRIVATE PkgConfig::MHD)
  # A client on libcurl's own Digest code, for the example server.
  add_executable(interop_curl_peer ${ZELAUTH_INTEROP_DIR}/libcurl_digest_peer.c)
  target_link_libraries(interop_curl_peer PRIVATE PkgConfig::CURL)
  set(ZELAUTH_INTEROP_ENV
    "ZEL_SERVER=$<TARGET_FILE:digest_server>"
    "ZEL_CLIENT=$<TARGET_FILE:digest_client>"
    "ZEL_HTDIGEST=$<TARGET_FILE:zel-htdigest>"
    "ZEL_MHD_PEER=$<TARGET_FILE:interop_mhd_peer>"
    "ZEL_CURL_PEER=$<TARGET_FILE:interop_curl_peer>"
    "PYTHONDONTWRITEBYTECODE=1")
  set(ZELAUTH_INTEROP_TESTS
    "ServerCurl|bash|server_curl.sh"
    "ServerPythonRequests|/usr/bin/python3|server_requests.py"
    "ClientApache|bash|client_apache.sh"
    "ClientServer|bash|client_server.sh"
    "ServerWget|bash|server_wget.sh"
    "ServerHostile|/usr/bin/python3|server_hostile.py"
    "ClientIdNetns|bash|client_id.sh"
    "ServerCurlQuotedUsers|bash|server_curl_quoted.sh"
    "ServerPaths|bash|server_paths.sh"
    "ServerRfc7616|bash|server_rfc7616.sh"
    "ServerPythonRequestsSha|/usr/bin/python3|server_requests_sha.py"
    "ClientLighttpd|bash|client_lighttpd.sh"
    "ClientRfc7616Stub|/usr/bin/python3|client_rfc7616.py"
    "ClientMessages|/usr/bin/python3|client_messages.py"
    "ClientLibmicrohttpd|bash|client_mhd.sh"
    "ServerSessions|bash|server_sessions.sh"
    "ServerSimultaneousHandshakes|/usr/bin/python3|server_handshakes.py"
    "ServerChromium|/usr/bin/python3|server_browser.py"
    "ServerFirefox|/usr/bin/python3|server_firefox.py"
    "ServerProxy|bash|server_proxy.sh"
    "ServerLibcurl|bash|server_libcurl.sh")
  foreach(entry IN LISTS ZELAUTH_INTEROP_TESTS)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 runner)
    list(GET entry 2 script)
    add_test(NAME Interop.${name} COMMAND ${runner} ${ZELAUTH_INTEROP_DIR}/${script})
    set_tests_properties(Interop.${name} PROPERTIES
      LABELS interop TIMEOUT 300 ENVIRONMENT "${ZELAUTH_INTEROP_ENV}")
  endforeach()
  # The browsers take longest (about 10 s each): started first, they run
  # beside the rest rather than after it, also where ctest has no times
  # of an earlier run to order by (a fresh build, as in CI).
  set_tests_properties(Interop.ServerChromium Interop.ServerFirefox PROPERTIES COST 1000)

  # The server's guard policy under a simulated clock.
  add_executable(interop_guard_policy ${ZELAUTH_INTEROP_DIR}/guard_policy.cpp
    ${PROJECT_SOURCE_DIR}/examples/guard_policy.cpp)
  target_include_directories(interop_guard_policy PRIVATE ${PROJECT_SOURCE_DIR}/examples)
  target_link_libraries(interop_guard_policy PRIVATE zelauth)
  add_test(NAME Interop.GuardPolicy COMMAND interop_guard_policy)
  set_tests_properties(Interop.GuardPolicy PROPERTIES LABELS interop)

  # How the server keys its peers: IPv4-mapped and translated peers as IPv4.
  add_executable(interop_peer_keys ${ZELAUTH_INTEROP_DIR}/peer_keys.cpp
    ${PROJECT_SOURCE_DIR}/examples/peer.cpp ${PROJECT_SOURCE_DIR}/examples/siphash.cpp)
  target_include_directories(interop_peer_keys PRIVATE ${PROJECT_SOURCE_DIR}/examples)
  target_link_libraries(interop_peer_keys PRIVATE zelauth)
  add_test(NAME Interop.PeerKeys COMMAND interop_peer_keys)
  set_tests_properties(Interop.PeerKeys PROPERTIES LABELS interop)
endif()
