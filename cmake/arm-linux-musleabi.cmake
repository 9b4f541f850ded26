# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# The board build against Debian's musl for armel (musl-dev:armel): the same
# cross gcc with musl's specs file, which swaps glibc's headers, start files
# and libraries for musl's. Used dynamically to run the tests, statically
# (CAMCTL_STATIC) for the release binary.
include(${CMAKE_CURRENT_LIST_DIR}/arm926-common.cmake)
# Not glibc: no .deb from this build (cmake/packaging.cmake).
set(CAMCTL_LIBC musl)

set(CAMCTL_MUSL_LIB /usr/lib/arm-linux-musleabi)
set(CAMCTL_MUSL_SPECS ${CAMCTL_MUSL_LIB}/musl-gcc.specs)
# musl's arm-linux-musleabi-gcc is this compiler with the specs file put
# last on its command line, where no other specs file can come after it
# (cmake/musl-static-pie.cmake needs to). There is no musl wrapper for g++;
# the tool's C++ uses only the C headers, and links as C, so the same specs
# are enough.
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_C_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -specs=${CAMCTL_MUSL_SPECS}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT} -specs=${CAMCTL_MUSL_SPECS}")
set(CMAKE_FIND_ROOT_PATH ${CAMCTL_MUSL_LIB} /usr/include/arm-linux-musleabi)

# The armel binutils, named outright.
foreach(tool ar ranlib strip objcopy objdump readelf nm)
  string(TOUPPER ${tool} var)
  set(CMAKE_${var} /usr/bin/arm-linux-gnueabi-${tool} CACHE FILEPATH "")
endforeach()

# A C++ test program would pull in libstdc++, which is built for glibc.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# musl ships no kernel UAPI headers. Take only linux/, asm/ and asm-generic/
# from the armel sysroot, behind musl's own, so nothing else of glibc's can
# slip in.
set(CAMCTL_UAPI_DIR ${CMAKE_BINARY_DIR}/musl-uapi)
foreach(dir linux asm asm-generic)
  if(NOT EXISTS ${CAMCTL_UAPI_DIR}/${dir})
    file(MAKE_DIRECTORY ${CAMCTL_UAPI_DIR})
    file(CREATE_LINK /usr/arm-linux-gnueabi/include/${dir}
      ${CAMCTL_UAPI_DIR}/${dir} SYMBOLIC)
  endif()
endforeach()
set(CMAKE_C_FLAGS_INIT "${CMAKE_C_FLAGS_INIT} -idirafter ${CAMCTL_UAPI_DIR}")
set(CMAKE_CXX_FLAGS_INIT "${CMAKE_CXX_FLAGS_INIT} -idirafter ${CAMCTL_UAPI_DIR}")

# -L / finds musl's loader, /lib/ld-musl-arm.so.1 from musl:armel, for the
# dynamic build; the static one needs nothing.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926 -L /)
