# test_md5 checks the MD5 implementation against OpenSSL's (found with the
# tests' other dependencies in cmake/parts.cmake).
if(TARGET OpenSSL::Crypto)
  target_link_libraries(test_md5 PRIVATE OpenSSL::Crypto)
  target_compile_definitions(test_md5 PRIVATE ZELTEST_OPENSSL=1)
endif()
