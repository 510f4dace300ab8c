# test_md5 checks the MD5 implementation against OpenSSL's.
find_package(OpenSSL REQUIRED)
target_link_libraries(test_md5 PRIVATE OpenSSL::Crypto)
