# Cross build for riscv64-linux-gnu (64-bit RISC-V) with Debian's cross compilers
# (g++-riscv64-linux-gnu); programs run under qemu-user with the target's
# libraries from /usr/riscv64-linux-gnu. Checked by hand, not a CI target.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR riscv64)
set(ZELAUTH_CROSS_TRIPLE riscv64-linux-gnu)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
