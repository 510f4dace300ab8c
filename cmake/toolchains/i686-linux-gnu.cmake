# Cross build for i686-linux-gnu (32-bit x86) with Debian's cross compilers
# (g++-i686-linux-gnu); programs run under qemu-user with the target's
# libraries from /usr/i686-linux-gnu. Checked by hand, not a CI target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(ZELAUTH_CROSS_TRIPLE i686-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
