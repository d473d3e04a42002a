# Cross-building for a router's CPU (VELTO_TRIPLE: mipsel-linux-gnu or arm-linux-gnueabihf)
# with Debian's cross toolchain. Debian's :mipsel archive lags its security updates, so its
# libraries cannot be installed beside the host's: scripts/build-static.sh unpacks the .debs
# into VELTO_SYSROOT instead, and this file points the build there. The tests run under
# qemu-user, with the toolchain's C library and the unpacked ones.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES VELTO_TRIPLE VELTO_SYSROOT)
if(NOT VELTO_TRIPLE OR NOT VELTO_SYSROOT)
  message(FATAL_ERROR "router-linux.cmake needs VELTO_TRIPLE and VELTO_SYSROOT")
endif()
if(VELTO_TRIPLE STREQUAL "mipsel-linux-gnu")
  set(CMAKE_SYSTEM_PROCESSOR mipsel)
  set(qemu /usr/bin/qemu-mipsel-static)
elseif(VELTO_TRIPLE STREQUAL "arm-linux-gnueabihf")
  set(CMAKE_SYSTEM_PROCESSOR armv7l)
  set(qemu /usr/bin/qemu-arm-static)
else()
  message(FATAL_ERROR "router-linux.cmake: no router CPU for ${VELTO_TRIPLE}")
endif()
set(CMAKE_C_COMPILER ${VELTO_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VELTO_TRIPLE}-g++)
set(CMAKE_LIBRARY_ARCHITECTURE ${VELTO_TRIPLE})
set(lib ${VELTO_SYSROOT}/usr/lib/${VELTO_TRIPLE})
set(CMAKE_CROSSCOMPILING_EMULATOR ${qemu};-L;/usr/${VELTO_TRIPLE})
list(APPEND CMAKE_FIND_ROOT_PATH ${VELTO_SYSROOT})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Debian's multiarch headers (openssl/opensslconf.h), which the toolchain does not search.
set(CMAKE_C_STANDARD_INCLUDE_DIRECTORIES ${VELTO_SYSROOT}/usr/include/${VELTO_TRIPLE})
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${VELTO_SYSROOT}/usr/include/${VELTO_TRIPLE})
# The shared libraries the tests link (cpp-httplib and what it needs) are found at run time
# where they were unpacked (an RPATH, which their own needs follow too); 32-bit CPUs take OpenSSL's 64-bit atomics (the fakes') from
# libatomic. (The presets set the linker flags, so these go with the libraries.)
set(lib2 ${VELTO_SYSROOT}/lib/${VELTO_TRIPLE})
set(CMAKE_CXX_STANDARD_LIBRARIES
    "-Wl,--disable-new-dtags -Wl,-rpath-link,${lib}:${lib2} -Wl,-rpath,${lib}:${lib2} -latomic")
set(CMAKE_C_STANDARD_LIBRARIES "${CMAKE_CXX_STANDARD_LIBRARIES}")
set(ENV{PKG_CONFIG_LIBDIR} "${lib}/pkgconfig:${VELTO_SYSROOT}/usr/share/pkgconfig")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "${VELTO_SYSROOT}")
