# Cross build for s390x-linux-gnu (64-bit big-endian s390x) with Debian's cross compilers
# (g++-s390x-linux-gnu); programs run under qemu-user with the target's
# libraries from /usr/s390x-linux-gnu. Checked by hand, not a CI target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR s390x)
set(ZELAUTH_CROSS_TRIPLE s390x-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
