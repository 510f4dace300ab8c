# The optional parts: tests, benchmarks and examples. Each option takes
# AUTO (the default: the part is built when what it needs is found), ON
# (what it needs is required) or OFF. The library itself needs only CMake,
# a generator and a compiler. For each part left out, one line says why.
#
# To try a build without the optional packages on a machine that has them,
# let the lookups search no prefix of the system and give them no
# pkg-config (scripts/test.d/60-library does this):
#   cmake -B build "-DCMAKE_IGNORE_PREFIX_PATH=/;/usr;/usr/local" \
#     -DPKG_CONFIG_EXECUTABLE=/nonexistent
# (CMAKE_DISABLE_FIND_PACKAGE_PkgConfig=ON breaks FindOpenSSL, which calls
# pkg-config's functions unconditionally.)

foreach(part TESTS BENCH EXAMPLES)
  set(ZELAUTH_${part} AUTO CACHE STRING "Build the ${part}: AUTO (when found), ON (required) or OFF")
  set_property(CACHE ZELAUTH_${part} PROPERTY STRINGS AUTO ON OFF)
  string(TOUPPER "${ZELAUTH_${part}}" mode)
  if(mode MATCHES "^(ON|YES|TRUE|Y|1)$")
    set(ZELAUTH_${part}_MODE ON)
  elseif(mode MATCHES "^(OFF|NO|FALSE|N|0|)$")
    set(ZELAUTH_${part}_MODE OFF)
  elseif(mode STREQUAL "AUTO")
    set(ZELAUTH_${part}_MODE AUTO)
  else()
    message(FATAL_ERROR "ZELAUTH_${part} is '${ZELAUTH_${part}}'; use AUTO, ON or OFF")
  endif()
endforeach()

# zelauth_part(PART LABEL [MISSING...]): decides ZELAUTH_BUILD_<PART> and
# says why a part is left out. MISSING names what was not found.
function(zelauth_part part label)
  if(ZELAUTH_${part}_MODE STREQUAL "OFF")
    message(STATUS "zelauth: ${label} left out: ZELAUTH_${part} is OFF")
    set(ZELAUTH_BUILD_${part} OFF PARENT_SCOPE)
  elseif(ARGN)
    list(JOIN ARGN ", " missing)
    if(ZELAUTH_${part}_MODE STREQUAL "ON")
      # An error that lets the other parts be looked up, so that one run
      # names every package missing; the part stays out, and nothing is
      # generated.
      message(SEND_ERROR "zelauth: the ${label} are asked for (ZELAUTH_${part} is ON) but not found: "
        "${missing}; scripts/setup installs them")
    else()
      message(STATUS "zelauth: ${label} left out: not found: ${missing}")
    endif()
    set(ZELAUTH_BUILD_${part} OFF PARENT_SCOPE)
  else()
    set(ZELAUTH_BUILD_${part} ON PARENT_SCOPE)
  endif()
endfunction()

# zelauth_missing(FOUND TEXT): adds TEXT to the list of what a part is
# missing unless FOUND is true.
macro(zelauth_missing found text)
  if(NOT ${found})
    list(APPEND missing "${text}")
  endif()
endmacro()

# Where the part was asked for, CMake's own notes say what each lookup
# missed and where it looked, and zelauth_part stops on a line that names
# the Debian packages (a REQUIRED lookup stopped first, on variable names
# such as GTEST_LIBRARY); QUIET otherwise, so that a part left out costs
# one line (zelauth_part's), not CMake's warnings and notes.
foreach(part TESTS BENCH EXAMPLES)
  set(required_${part} QUIET)
  if(ZELAUTH_${part}_MODE STREQUAL "ON")
    set(required_${part} "")
  endif()
endforeach()

set(missing)
if(NOT ZELAUTH_TESTS_MODE STREQUAL "OFF")
  # A cross preset takes GoogleTest from the build that scripts/test cross
  # makes for its target first; without it, CMake's own message names
  # only the variables it could not set.
  if(CMAKE_CROSSCOMPILING AND ZELAUTH_TESTS_MODE STREQUAL "ON" AND GTest_DIR
     AND NOT EXISTS "${GTest_DIR}/GTestConfig.cmake")
    message(FATAL_ERROR "zelauth: no GoogleTest built for ${ZELAUTH_CROSS_TRIPLE} "
      "in ${GTest_DIR}: scripts/test cross builds it from Debian's sources (googletest) before "
      "it configures a cross preset (ZELAUTH_CROSS=NAME scripts/test cross for cross-NAME alone); "
      "-DZELAUTH_TESTS=OFF builds the library alone")
  endif()
  find_package(GTest ${required_TESTS})
  # test_md5 and whitebox_sha check the hashes against OpenSSL's. A cross
  # build has no OpenSSL for the target: those keep their standards'
  # vectors only.
  if(CMAKE_CROSSCOMPILING)
    find_package(OpenSSL QUIET COMPONENTS Crypto)
  else()
    find_package(OpenSSL ${required_TESTS} COMPONENTS Crypto)
  endif()
  zelauth_missing(GTest_FOUND "GoogleTest (libgtest-dev)")
  if(NOT OpenSSL_FOUND AND NOT CMAKE_CROSSCOMPILING)
    list(APPEND missing "OpenSSL (libssl-dev)")
  endif()
endif()
zelauth_part(TESTS "tests" ${missing})

set(missing)
if(NOT ZELAUTH_BENCH_MODE STREQUAL "OFF")
  find_package(benchmark ${required_BENCH})
  find_package(OpenSSL ${required_BENCH} COMPONENTS Crypto)
  zelauth_missing(benchmark_FOUND "Google Benchmark (libbenchmark-dev)")
  zelauth_missing(OpenSSL_FOUND "OpenSSL (libssl-dev)")
endif()
zelauth_part(BENCH "benchmarks" ${missing})

set(missing)
if(NOT ZELAUTH_EXAMPLES_MODE STREQUAL "OFF")
  find_package(PkgConfig ${required_EXAMPLES})
  if(PkgConfig_FOUND)
    pkg_check_modules(MHD ${required_EXAMPLES} IMPORTED_TARGET libmicrohttpd)
    pkg_check_modules(CURL ${required_EXAMPLES} IMPORTED_TARGET libcurl)
    zelauth_missing(MHD_FOUND "libmicrohttpd (libmicrohttpd-dev)")
    zelauth_missing(CURL_FOUND "libcurl (libcurl4-openssl-dev)")
  else()
    list(APPEND missing "pkg-config, for libmicrohttpd and libcurl")
  endif()
endif()
zelauth_part(EXAMPLES "examples" ${missing})

if(NOT ZELAUTH_FUZZ)
  message(STATUS "zelauth: fuzz targets left out: ZELAUTH_FUZZ is OFF (the fuzz preset turns it on, with clang)")
endif()
unset(missing)
