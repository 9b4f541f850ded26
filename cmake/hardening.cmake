# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# camctl is built hardened as Debian builds its packages: stack protector,
# format checks, and on glibc fortified functions, read-only relocations
# and immediate binding. A package build (debian/rules) gets the flags
# from dpkg-buildflags through its environment and turns
# CAMCTL_DPKG_BUILDFLAGS off. A build by hand on Debian asks
# dpkg-buildflags here for those of its architecture with hardening=+all;
# elsewhere (Buildroot, Yocto, a toolchain file of one's own, no dpkg-dev)
# the same list is used, each flag kept where the compiler takes it.
# Whatever CFLAGS, CXXFLAGS and LDFLAGS already say about one of these
# (-fno-stack-protector, -U_FORTIFY_SOURCE, -Wl,-z,lazy, ...) wins: the
# flag of the list is left out. camctl_harden(TARGET) gives them to a
# program that ships (camctl, camctl-record, camctl-sim); the simulated
# camera's library must keep loading in front of any build of the tool,
# sanitized or not, and takes only what cannot get in its way (camsim/).
option(CAMCTL_DPKG_BUILDFLAGS
  "Add the hardening flags (dpkg-buildflags', or the same list checked against the compiler); off where the environment gives them" ON)
include(CheckPIESupported)
include(CheckCCompilerFlag)
include(CheckCXXCompilerFlag)
include(CheckCSourceCompiles)
include(CheckLinkerFlag)
check_pie_supported(LANGUAGES C CXX)
set(camctl_CPPFLAGS)
set(camctl_CXXFLAGS)
set(camctl_LDFLAGS)

# What the build's own flags are, for the build type in use.
string(TOUPPER "${CMAKE_BUILD_TYPE}" camctl_config)
set(camctl_user_compile "${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${camctl_config}} ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${camctl_config}}")
set(camctl_user_link "${CMAKE_EXE_LINKER_FLAGS} ${CMAKE_EXE_LINKER_FLAGS_${camctl_config}}")

# glibc's fortified functions need optimisation, and its headers warn
# without it: a build whose last -O is -O0, or that has none (the Debug
# type, the sanitizer preset), goes without them.
string(REGEX MATCHALL "(^| )-O[^ ]*" camctl_levels " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${camctl_config}}")
list(POP_BACK camctl_levels camctl_level)
string(STRIP "${camctl_level}" camctl_level)
set(camctl_optimised OFF)
if(camctl_level AND NOT camctl_level STREQUAL "-O0")
  set(camctl_optimised ON)
endif()

# The features of hardening=+all this build leaves out. musl has no
# fortified functions, and the static musl binary has no loader that could
# make relocations read-only after start-up or bind lazily (it is a static
# PIE instead, cmake/musl-static-pie.cmake).
set(camctl_features hardening=+all)
if(CAMCTL_LIBC STREQUAL "musl")
  string(APPEND camctl_features ",-fortify,-relro,-bindnow")
elseif(NOT camctl_optimised)
  string(APPEND camctl_features ",-fortify")
endif()

# dpkg-buildflags knows the Debian architectures: it answers for the
# build machine's own, or for the one a board preset names. A cross build
# of another kind (a toolchain file of its own) gets the list below.
set(camctl_flags_from)
if(CAMCTL_DPKG_BUILDFLAGS AND (CAMCTL_DEB_ARCH OR NOT CMAKE_CROSSCOMPILING))
  find_program(camctl_dpkg_buildflags dpkg-buildflags)
  if(camctl_dpkg_buildflags)
    set(camctl_flags_from dpkg-buildflags)
  endif()
endif()

if(camctl_flags_from STREQUAL "dpkg-buildflags")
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
elseif(CAMCTL_DPKG_BUILDFLAGS)
  # What Debian 12's dpkg-buildflags gives with hardening=+all, the same on
  # every architecture camctl is packaged for; PIE is the compiler's
  # default there and CheckPIESupported's here.
  set(camctl_flags_from "the compiler")
  if(NOT camctl_features MATCHES "-fortify")
    list(APPEND camctl_CPPFLAGS -D_FORTIFY_SOURCE=2)
  endif()
  list(APPEND camctl_CXXFLAGS -fstack-protector-strong -Wformat
    -Werror=format-security)
  if(NOT camctl_features MATCHES "-relro")
    list(APPEND camctl_LDFLAGS -Wl,-z,relro -Wl,-z,now)
  endif()
endif()

# Beyond that list: control-flow protection (CET) on x86, the only
# processor that has it, and stack clash protection where gcc probes every
# large stack frame: x86, arm64, ppc64el and s390x (elsewhere it probes
# only alloca and variable-length arrays, which the tool has none of). The
# names are those of uname -m and of Debian's cross compilers. camctl_cet
# tells the checks (tests/packaging) what to look for.
set(camctl_cet OFF)
set(camctl_clash OFF)
if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|i[3-6]86)$")
  set(camctl_cet ON)
endif()
if(camctl_cet OR CMAKE_SYSTEM_PROCESSOR MATCHES
    "^(aarch64|ppc64le|powerpc64le|s390x)$")
  set(camctl_clash ON)
endif()
set(camctl_extra_CXXFLAGS)
if(camctl_cet)
  list(APPEND camctl_extra_CXXFLAGS -fcf-protection)
endif()
if(camctl_clash)
  list(APPEND camctl_extra_CXXFLAGS -fstack-clash-protection)
endif()

# The options of the build's own flags that decide what FLAG would, as a
# regular expression for them with a space in front; empty for a flag
# nothing else decides.
function(camctl_same_kind flag regex)
  set(kind)
  if(flag MATCHES "^-D_FORTIFY_SOURCE")
    set(kind " -[DU] *_FORTIFY_SOURCE")
  elseif(flag MATCHES "^-fstack-protector")
    set(kind " -f(no-)?stack-protector")
  elseif(flag MATCHES "^-fstack-clash-protection")
    set(kind " -f(no-)?stack-clash-protection")
  elseif(flag MATCHES "^-fcf-protection")
    set(kind " -fcf-protection")
  elseif(flag MATCHES "format")
    # -Werror=format-security means nothing without -Wformat.
    set(kind " -W(no-)?(error=)?format(=[0-9]+|-security)?( |$)")
  elseif(flag MATCHES "relro$")
    set(kind "-z[ ,]?(no)?relro( |,|$)")
  elseif(flag MATCHES "now$")
    set(kind "-z[ ,]?(now|lazy)( |,|$)")
  endif()
  set(${regex} "${kind}" PARENT_SCOPE)
endfunction()

# Drops from list VAR what USER (the build's own flags) already decides,
# and, for a list of the compiler's own, what it does not take, each flag
# tried with those kept before it (-Werror=format-security needs -Wformat).
function(camctl_keep var user)
  set(kept)
  foreach(flag ${${var}})
    camctl_same_kind("${flag}" kind)
    if(kind AND " ${user}" MATCHES "${kind}")
      message(STATUS "Hardening: ${flag} left out, the build's own flags decide it")
      continue()
    endif()
    if(NOT camctl_flags_from STREQUAL "the compiler" AND NOT var MATCHES "extra")
      list(APPEND kept ${flag})
      continue()
    endif()
    string(MAKE_C_IDENTIFIER "camctl_takes${flag}" takes)
    list(JOIN kept " " CMAKE_REQUIRED_FLAGS)
    if(flag MATCHES "^-D_FORTIFY_SOURCE")
      # A compiler that defines it itself warns of its redefinition.
      set(CMAKE_REQUIRED_FLAGS "-O2 ${flag} -Werror")
      check_c_source_compiles("#include <stdio.h>\nint main(void) { return 0; }\n" ${takes})
    elseif(var MATCHES "LDFLAGS")
      check_linker_flag(C "${flag}" ${takes})
    else()
      check_c_compiler_flag("${flag}" ${takes}_c)
      check_cxx_compiler_flag("${flag}" ${takes}_cxx)
      if(${takes}_c AND ${takes}_cxx)
        set(${takes} ON)
      endif()
    endif()
    if(${takes})
      list(APPEND kept ${flag})
    else()
      message(STATUS "Hardening: ${flag} left out, the compiler does not take it")
    endif()
  endforeach()
  set(${var} ${kept} PARENT_SCOPE)
endfunction()

camctl_keep(camctl_CPPFLAGS "${camctl_user_compile}")
camctl_keep(camctl_CXXFLAGS "${camctl_user_compile}")
camctl_keep(camctl_extra_CXXFLAGS "${camctl_user_compile}")
camctl_keep(camctl_LDFLAGS "${camctl_user_link}")
set(camctl_all ${camctl_CPPFLAGS} ${camctl_CXXFLAGS} ${camctl_extra_CXXFLAGS}
  ${camctl_LDFLAGS})
list(JOIN camctl_all " " camctl_all)
if(camctl_flags_from)
  message(STATUS "Hardening flags from ${camctl_flags_from}: ${camctl_all}")
else()
  message(STATUS "Hardening flags beside the build's own: ${camctl_all}")
endif()

function(camctl_harden target)
  set_target_properties(${target} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  target_compile_options(${target} PRIVATE ${camctl_CPPFLAGS} ${camctl_CXXFLAGS}
    ${camctl_extra_CXXFLAGS})
  target_link_options(${target} PRIVATE ${camctl_LDFLAGS})
endfunction()
