# Cross build for arm-linux-gnueabihf with clang, on the binutils, headers
# and libraries of Debian's cross packages (g++-arm-linux-gnueabihf); the
# device build as clang makes it (its warnings, its imports).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(ZELAUTH_CROSS_TRIPLE arm-linux-gnueabihf)
set(ZELAUTH_CROSS_CLANG ON)
include(${CMAKE_CURRENT_LIST_DIR}/debian-cross.cmake)
