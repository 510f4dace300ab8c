# Cross build for powerpc64-linux-gnu (64-bit big-endian PowerPC, ELFv1) with Debian's cross compilers
# (g++-powerpc64-linux-gnu); programs run under qemu-user with the target's
# libraries from /usr/powerpc64-linux-gnu. Checked by hand, not a CI target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR ppc64)
set(ZELAUTH_CROSS_TRIPLE powerpc64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
