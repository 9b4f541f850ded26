# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# The board build with Debian's armel cross compiler (g++-arm-linux-gnueabi):
# ARM926EJ-S, soft-float EABI, dynamically linked against glibc.
include(${CMAKE_CURRENT_LIST_DIR}/arm926-common.cmake)

set(CAMCTL_SYSROOT /usr/arm-linux-gnueabi)
set(CMAKE_C_COMPILER arm-linux-gnueabi-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabi-g++)
set(CMAKE_FIND_ROOT_PATH ${CAMCTL_SYSROOT})

# -L makes qemu-arm find the armel loader and libc in the cross sysroot.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -cpu arm926 -L ${CAMCTL_SYSROOT})
