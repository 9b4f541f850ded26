# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# camctl is built hardened as Debian builds its packages (dpkg-buildflags
# with hardening=+all): stack protector, format checks, PIE, and on glibc
# fortified functions, read-only relocations and immediate binding. The
# flags go on the programs that ship (camctl_harden); the simulated camera
# must keep loading in front of any build of the tool, sanitized or not,
# and takes only what cannot get in its way (camsim/).
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)

# Control-flow protection (CET) on x86, the only processor that has it, and
# stack clash protection where gcc probes every large stack frame: x86,
# arm64, ppc64el and s390x (elsewhere it probes only alloca and
# variable-length arrays, which the tool has none of). The names are those
# of uname -m and of Debian's cross compilers. camctl_cet tells the checks
# (tests/packaging) what to look for.
set(camctl_cet OFF)
set(camctl_clash OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  set(camctl_cet ON)
endif()
if(camctl_cet OR CMAKE_SYSTEM_PROCESSOR MATCHES
    "^(aarch64|ppc64le|powerpc64le|s390x)$")
  set(camctl_clash ON)
endif()

function(camctl_harden target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE
    -fstack-protector-strong -Wformat -Werror=format-security -Wdate-time)
  if(camctl_cet)
    target_compile_options(${target} PRIVATE -fcf-protection)
  endif()
  if(camctl_clash)
    target_compile_options(${target} PRIVATE -fstack-clash-protection)
  endif()
  if(NOT CAMCTL_LIBC STREQUAL "musl")
    # glibc's fortified functions need optimisation, and its headers warn
    # without it: Debug trees (the sanitizer preset) build without them.
    target_compile_definitions(${target} PRIVATE
      $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
    target_link_options(${target} PRIVATE -Wl,-z,relro -Wl,-z,now)
  endif()
endfunction()
# musl has no fortified functions. The static musl binary has no loader
# that could make relocations read-only after start-up or bind lazily, so
# RELRO and -z now would mean nothing there; it is a static PIE instead
# (cmake/musl-static-pie.cmake).
