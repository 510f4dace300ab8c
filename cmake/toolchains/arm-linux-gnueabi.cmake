# Cross build for arm-linux-gnueabi (32-bit ARM, soft float) with Debian's cross compilers
# (g++-arm-linux-gnueabi); programs run under qemu-user with the target's
# libraries from /usr/arm-linux-gnueabi. Checked by hand, not a CI target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZELAUTH_CROSS_TRIPLE arm-linux-gnueabi)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
