# whitebox_sha checks SHA-256 and SHA-512/256 against OpenSSL's.
find_package(OpenSSL REQUIRED)
target_link_libraries(whitebox_sha PRIVATE OpenSSL::Crypto)
