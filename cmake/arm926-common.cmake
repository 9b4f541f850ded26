# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What both board toolchains share: the processor, and qemu-arm emulating
# that same processor, so that an instruction the ARM926 lacks stops a test
# with SIGILL instead of passing on a newer core.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)

set(CAMCTL_CPU_FLAGS "-mcpu=arm926ej-s -marm")
set(CMAKE_C_FLAGS_INIT "${CAMCTL_CPU_FLAGS}")
set(CMAKE_CXX_FLAGS_INIT "${CAMCTL_CPU_FLAGS}")

# Debian architecture of the packages made from this build.
set(CAMCTL_DEB_ARCH armel)

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
