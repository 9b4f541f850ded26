# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# The board builds: one Debian architecture, named as Debian names it in
# CAMCTL_DEB_ARCH (armel, arm64, armhf, i386, mips64el, mipsel, ppc64el,
# s390x, riscv64), built with Debian's cross compiler for it
# (g++-TRIPLET) and tested under qemu-user. The .deb made from the build
# has that architecture. CAMCTL_LIBC=musl builds against Debian's musl
# for the architecture (musl-dev:ARCH) instead of glibc.
set(CMAKE_SYSTEM_NAME Linux)
# try_compile reads this file again, in a project of its own.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CAMCTL_DEB_ARCH CAMCTL_LIBC)

# Each architecture runs under qemu-user as the oldest processor Debian
# builds it for, so that an instruction the boards may lack stops a test
# with SIGILL instead of passing on a newer core. armel is the ARM926EJ-S
# the tool was first made for; the compiler is told so too. qemu cannot
# emulate all of a z196 (Debian's s390x baseline), so s390x runs as qemu's
# own model, the most it emulates.
set(camctl_qemu_armel arm -cpu arm926)
set(camctl_qemu_armhf arm -cpu cortex-a8)
set(camctl_qemu_arm64 aarch64 -cpu cortex-a53)
set(camctl_qemu_i386 i386 -cpu pentium2)
set(camctl_qemu_mips64el mips64el -cpu MIPS64R2-generic)
set(camctl_qemu_mipsel mipsel -cpu 24Kf)
set(camctl_qemu_ppc64el ppc64le -cpu power8)
set(camctl_qemu_s390x s390x -cpu qemu)
set(camctl_qemu_riscv64 riscv64 -cpu rv64)

if(NOT DEFINED camctl_qemu_${CAMCTL_DEB_ARCH})
  message(FATAL_ERROR "CAMCTL_DEB_ARCH is \"${CAMCTL_DEB_ARCH}\", not a Debian "
    "architecture this file knows: armel arm64 armhf i386 mips64el mipsel "
    "ppc64el s390x riscv64")
endif()
set(camctl_qemu ${camctl_qemu_${CAMCTL_DEB_ARCH}})
list(TRANSFORM camctl_qemu PREPEND qemu- AT 0)

# Debian's own names: the GNU triplet of the cross compiler and sysroot,
# and its processor, as CMAKE_SYSTEM_PROCESSOR (arm on armel and armhf).
foreach(field TYPE CPU)
  execute_process(
    COMMAND dpkg-architecture -A ${CAMCTL_DEB_ARCH} -qDEB_TARGET_GNU_${field}
    OUTPUT_VARIABLE camctl_gnu_${field} OUTPUT_STRIP_TRAILING_WHITESPACE
    COMMAND_ERROR_IS_FATAL ANY)
endforeach()
set(CAMCTL_TRIPLET ${camctl_gnu_TYPE})
set(CMAKE_SYSTEM_PROCESSOR ${camctl_gnu_CPU})
set(CAMCTL_SYSROOT /usr/${CAMCTL_TRIPLET})

# This file is read again for each try_compile: the flags start afresh.
set(CMAKE_C_FLAGS_INIT "")
set(CMAKE_CXX_FLAGS_INIT "")
set(CMAKE_C_COMPILER ${CAMCTL_TRIPLET}-gcc)
set(CMAKE_CXX_COMPILER ${CAMCTL_TRIPLET}-g++)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

if(NOT CAMCTL_LIBC STREQUAL "musl")
  set(CMAKE_FIND_ROOT_PATH ${CAMCTL_SYSROOT})
  # -L makes qemu find the architecture's loader and libc in the sysroot.
  set(CMAKE_CROSSCOMPILING_EMULATOR ${camctl_qemu} -L ${CAMCTL_SYSROOT})
  return()
endif()

# musl: the same cross gcc with musl's specs file, which swaps glibc's
# headers, start files and libraries for musl's. Used dynamically to run
# the tests, statically (CAMCTL_STATIC) for the release binary.
string(REPLACE "-gnu" "-musl" CAMCTL_MUSL_TRIPLET ${CAMCTL_TRIPLET})
set(CAMCTL_MUSL_LIB /usr/lib/${CAMCTL_MUSL_TRIPLET})
set(CAMCTL_MUSL_SPECS ${CAMCTL_MUSL_LIB}/musl-gcc.specs)
# musl's TRIPLET-gcc wrapper is this compiler with the specs file put last
# on its command line, where no other specs file can come after it
# (cmake/musl-static-pie.cmake needs to). There is no musl wrapper for g++;
# the tool's C++ uses only the C headers, and links as C, so the same specs
# are enough.
string(APPEND CMAKE_C_FLAGS_INIT " -specs=${CAMCTL_MUSL_SPECS}")
string(APPEND CMAKE_CXX_FLAGS_INIT " -specs=${CAMCTL_MUSL_SPECS}")
set(CMAKE_FIND_ROOT_PATH ${CAMCTL_MUSL_LIB} /usr/include/${CAMCTL_MUSL_TRIPLET})

# The architecture's binutils, named outright.
foreach(tool ar ranlib strip objcopy objdump readelf nm)
  string(TOUPPER ${tool} var)
  set(CMAKE_${var} /usr/bin/${CAMCTL_TRIPLET}-${tool} CACHE FILEPATH "")
endforeach()

# A C++ test program would pull in libstdc++, which is built for glibc.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# musl ships no kernel UAPI headers. Take only linux/, asm/ and asm-generic/
# from the glibc sysroot, behind musl's own, so nothing else of glibc's can
# slip in.
set(CAMCTL_UAPI_DIR ${CMAKE_BINARY_DIR}/musl-uapi)
foreach(dir linux asm asm-generic)
  if(NOT EXISTS ${CAMCTL_UAPI_DIR}/${dir})
    file(MAKE_DIRECTORY ${CAMCTL_UAPI_DIR})
    file(CREATE_LINK ${CAMCTL_SYSROOT}/include/${dir}
      ${CAMCTL_UAPI_DIR}/${dir} SYMBOLIC)
  endif()
endforeach()
string(APPEND CMAKE_C_FLAGS_INIT " -idirafter ${CAMCTL_UAPI_DIR}")
string(APPEND CMAKE_CXX_FLAGS_INIT " -idirafter ${CAMCTL_UAPI_DIR}")

# -L / finds musl's loader, /lib/ld-musl-ARCH.so.1 from musl:ARCH, for the
# dynamic build; the static one needs nothing.
set(CMAKE_CROSSCOMPILING_EMULATOR ${camctl_qemu} -L /)
