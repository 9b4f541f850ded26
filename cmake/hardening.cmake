# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# camctl is built hardened as Debian builds its packages. A package build
# (debian/rules) gets the flags from dpkg-buildflags through its
# environment and turns CAMCTL_DPKG_BUILDFLAGS off; a build by hand asks
# dpkg-buildflags here for the hardening flags of its architecture with
# hardening=+all, so both have the same ones: stack protector, format
# checks, and on glibc fortified functions, read-only relocations and
# immediate binding. camctl_harden(TARGET) gives them to a program that
# ships (camctl, camctl-record, camctl-sim); the simulated camera's library
# must keep loading in front of any build of the tool, sanitized or not,
# and takes only what cannot get in its way (camsim/).
option(CAMCTL_DPKG_BUILDFLAGS
  "Add the hardening flags of dpkg-buildflags (off where the environment gives them)" ON)
include(CheckPIESupported)
check_pie_supported(LANGUAGES C CXX)
set(camctl_CPPFLAGS)
set(camctl_CXXFLAGS)
set(camctl_LDFLAGS)

if(CAMCTL_DPKG_BUILDFLAGS)
  find_program(camctl_dpkg_buildflags dpkg-buildflags)
  if(NOT camctl_dpkg_buildflags)
    message(FATAL_ERROR "dpkg-buildflags (Debian's dpkg-dev) gives the "
      "hardening flags; without it, set CFLAGS, CXXFLAGS and LDFLAGS and "
      "configure with -DCAMCTL_DPKG_BUILDFLAGS=OFF")
  endif()
  # musl has no fortified functions, and the static musl binary has no
  # loader that could make relocations read-only after start-up or bind
  # lazily (it is a static PIE instead, cmake/musl-static-pie.cmake).
  # glibc's fortified functions need optimisation, and its headers warn
  # without it: Debug trees (the sanitizer preset) build without them.
  set(camctl_features hardening=+all)
  if(CAMCTL_LIBC STREQUAL "musl")
    string(APPEND camctl_features ",-fortify,-relro,-bindnow")
  elseif(CMAKE_BUILD_TYPE STREQUAL "Debug")
    string(APPEND camctl_features ",-fortify")
  endif()
  set(camctl_host_arch)
  if(CAMCTL_DEB_ARCH)
    set(camctl_host_arch DEB_HOST_ARCH=${CAMCTL_DEB_ARCH})
  endif()
  # Only the hardening flags: the build type sets optimisation and
  # debugging, and cmake/reproducible.cmake maps this tree's paths.
  # dpkg-buildflags gives C the same flags as C++.
  foreach(var CPPFLAGS CXXFLAGS LDFLAGS)
    execute_process(
      COMMAND env ${camctl_host_arch} "DEB_BUILD_MAINT_OPTIONS=${camctl_features} reproducible=-all"
        "DEB_CXXFLAGS_MAINT_STRIP=-g -O2" ${camctl_dpkg_buildflags} --get ${var}
      OUTPUT_VARIABLE camctl_${var} OUTPUT_STRIP_TRAILING_WHITESPACE
      COMMAND_ERROR_IS_FATAL ANY)
    separate_arguments(camctl_${var} UNIX_COMMAND "${camctl_${var}}")
  endforeach()
endif()

# Beyond what Debian 12's dpkg-buildflags gives: control-flow protection
# (CET) on x86, the only processor that has it, and stack clash protection
# where gcc probes every large stack frame: x86, arm64, ppc64el and s390x
# (elsewhere it probes only alloca and variable-length arrays, which the
# tool has none of). The names are those of uname -m and of Debian's cross
# compilers. camctl_cet tells the checks (tests/packaging) what to look for.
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
  target_compile_options(${target} PRIVATE ${camctl_CPPFLAGS} ${camctl_CXXFLAGS})
  target_link_options(${target} PRIVATE ${camctl_LDFLAGS})
  if(camctl_cet)
    target_compile_options(${target} PRIVATE -fcf-protection)
  endif()
  if(camctl_clash)
    target_compile_options(${target} PRIVATE -fstack-clash-protection)
  endif()
endfunction()
