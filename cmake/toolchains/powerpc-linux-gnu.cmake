# Cross build for powerpc-linux-gnu (32-bit big-endian PowerPC) with Debian's cross compilers
# (g++-powerpc-linux-gnu); programs run under qemu-user with the target's
# libraries from /usr/powerpc-linux-gnu. Checked by hand, not a CI target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR powerpc)
set(ZELAUTH_CROSS_TRIPLE powerpc-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
