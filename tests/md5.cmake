# test_md5 checks the MD5 implementation against OpenSSL's (found with the
# tests' other dependencies in cmake/parts.cmake).
target_link_libraries(test_md5 PRIVATE OpenSSL::Crypto)
