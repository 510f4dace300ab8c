# Cross build for sparc64-linux-gnu (64-bit big-endian SPARC, strict alignment) with Debian's cross compilers
# (g++-sparc64-linux-gnu); programs run under qemu-user with the target's
# libraries from /usr/sparc64-linux-gnu.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR sparc64)
set(ZELAUTH_CROSS_TRIPLE sparc64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
