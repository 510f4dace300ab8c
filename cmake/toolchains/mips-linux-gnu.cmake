# Cross build for mips-linux-gnu with Debian's cross compilers
# (g++-mips-linux-gnu); programs run under qemu-user with the target's
# libraries from /usr/mips-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR mips)
set(ZELAUTH_CROSS_TRIPLE mips-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
