# whitebox_sha checks SHA-256 and SHA-512/256 against OpenSSL's (found with
# the tests' other dependencies in cmake/parts.cmake).
target_link_libraries(whitebox_sha PRIVATE OpenSSL::Crypto)
