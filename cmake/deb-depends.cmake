# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Read by cpack. The .deb depends on the oldest libc6 that has every symbol
# version the binary asks for: the same rule for the host and the armel
# build, where dpkg-shlibdeps has no armel libc6 to look at.
if(CPACK_GENERATOR STREQUAL "DEB")
  execute_process(COMMAND "${CPACK_CAMCTL_READELF}" -V "${CPACK_CAMCTL_BINARY}"
    OUTPUT_VARIABLE camctl_versions COMMAND_ERROR_IS_FATAL ANY)
  string(REGEX MATCHALL "GLIBC_[0-9][0-9.]*" camctl_needs "${camctl_versions}")
  set(camctl_libc 0)
  foreach(need IN LISTS camctl_needs)
    string(REPLACE "GLIBC_" "" need "${need}")
    if(need VERSION_GREATER camctl_libc)
      set(camctl_libc ${need})
    endif()
  endforeach()
  if(camctl_libc STREQUAL "0")
    message(FATAL_ERROR "no GLIBC_ symbol version in ${CPACK_CAMCTL_BINARY}")
  endif()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6 (>= ${camctl_libc})")
endif()
