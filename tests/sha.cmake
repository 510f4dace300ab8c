# whitebox_sha checks SHA-256 and SHA-512/256 against OpenSSL's (found with
# the tests' other dependencies in cmake/parts.cmake).
if(TARGET OpenSSL::Crypto)
  target_link_libraries(whitebox_sha PRIVATE OpenSSL::Crypto)
  target_compile_definitions(whitebox_sha PRIVATE ZELTEST_OPENSSL=1)
endif()
