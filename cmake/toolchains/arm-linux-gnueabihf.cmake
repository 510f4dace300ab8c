# Cross build for arm-linux-gnueabihf with Debian's cross compilers
# (g++-arm-linux-gnueabihf); programs run under qemu-user with the target's
# libraries from /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZELAUTH_CROSS_TRIPLE arm-linux-gnueabihf)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
