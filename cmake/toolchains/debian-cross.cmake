# Shared part of the toolchain files: Debian's cross compilers for
# ZELAUTH_CROSS_TRIPLE (or clang for it, with ZELAUTH_CROSS_CLANG), the target's root in /usr/<triple>, and qemu-user
# as the emulator that ctest runs the test programs under.
if(ZELAUTH_CROSS_CLANG)
  # clang for the target, with the cross packages' binutils, headers and
  # libraries (libstdc++ included: GoogleTest built by g++ links).
  set(CMAKE_C_COMPILER clang)
  set(CMAKE_CXX_COMPILER clang++)
  set(CMAKE_C_COMPILER_TARGET ${ZELAUTH_CROSS_TRIPLE})
  set(CMAKE_CXX_COMPILER_TARGET ${ZELAUTH_CROSS_TRIPLE})
else()
  set(CMAKE_C_COMPILER ${ZELAUTH_CROSS_TRIPLE}-gcc)
  set(CMAKE_CXX_COMPILER ${ZELAUTH_CROSS_TRIPLE}-g++)
endif()
find_program(ZELAUTH_CROSS_NM ${ZELAUTH_CROSS_TRIPLE}-nm)
if(ZELAUTH_CROSS_NM)
  set(CMAKE_NM ${ZELAUTH_CROSS_NM})
endif()
# 64-bit file offsets and inode numbers on the 32-bit targets: the tests
# read directories of the host's file systems through qemu-user, whose
# inode numbers do not fit 32 bits (readdir fails with EOVERFLOW). The
# library reads no files; its interface has no off_t.
set(CMAKE_C_FLAGS_INIT -D_FILE_OFFSET_BITS=64)
set(CMAKE_CXX_FLAGS_INIT -D_FILE_OFFSET_BITS=64)

set(CMAKE_FIND_ROOT_PATH /usr/${ZELAUTH_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config sees the target's packages only (Debian's multiarch folders),
# never the host's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${ZELAUTH_CROSS_TRIPLE}/pkgconfig:/usr/${ZELAUTH_CROSS_TRIPLE}/lib/pkgconfig)

# qemu-user names a few targets otherwise than the processor.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  set(ZELAUTH_QEMU qemu-i386)
elseif(CMAKE_SYSTEM_PROCESSOR STREQUAL "powerpc")
  set(ZELAUTH_QEMU qemu-ppc)
else()
  set(ZELAUTH_QEMU qemu-${CMAKE_SYSTEM_PROCESSOR})
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR ${ZELAUTH_QEMU} -L /usr/${ZELAUTH_CROSS_TRIPLE})
# The target's loader reads the host's /etc/ld.so.cache (there is none in
# /usr/<triple>). For a 32-bit x86 target that cache names the host's own
# i386 libc (/lib32, package libc6-i386), another build than the cross
# loader's: mixed, the two hang in the first pthread_create. So there the
# loader is started by hand, told to skip the cache, and finds the
# target's libraries in its default folders under the -L prefix.
# The test programs also look in /lib first (the target's under -L), so
# that they run under a plain qemu-i386 -L too.
if(CMAKE_SYSTEM_PROCESSOR STREQUAL "i686")
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR /usr/${ZELAUTH_CROSS_TRIPLE}/lib/ld-linux.so.2 --inhibit-cache)
  set(CMAKE_EXE_LINKER_FLAGS_INIT -Wl,-rpath,/lib)
endif()
