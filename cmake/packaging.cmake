# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Packages: a .deb from the host build and from each glibc board build, and
# for each static musl board binary a plain release archive. All hold the
# stripped binary, the man page, the copyright file and the changelog.
set(CPACK_PACKAGE_NAME camctl)
set(CPACK_PACKAGE_VENDOR camctl)
# Whoever publishes packages sets their own name and address here. The
# default is a well-formed address in the reserved .invalid domain: it
# reaches nobody, and says so.
set(CAMCTL_MAINTAINER "The camctl developers <maintainer@camctl.invalid>"
  CACHE STRING "Maintainer field of the .deb and signature of its changelog")
set(CPACK_PACKAGE_CONTACT "${CAMCTL_MAINTAINER}")
include(${CMAKE_CURRENT_LIST_DIR}/doc-files.cmake)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "shows and sets a V4L2 camera's crop window and controls")
set(CPACK_PACKAGE_DESCRIPTION "\
camctl adjusts the camera behind /dev/video2 through V4L2: it shows and sets
the capture crop window, lists the controls with their menus, and reads or
writes one control by its id. Made for bringing up a camera on a board.")
set(CPACK_STRIP_FILES ON)
# The board's packages: camctl and camctl-record. The simulated camera and
# its runner (the component camctl-sim) are for the PC, packaged apart.
set(CPACK_COMPONENTS_ALL Unspecified)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
# cpack packages what was built, as cmake --install does: it must not
# rebuild the tree, least of all under tests that are running its binaries.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)

if(CAMCTL_LIBC STREQUAL "musl")
  # Runs on any Linux of its processor whatever its C library: no package
  # manager needed. The name says the processor: armv5te for the ARM926
  # build, otherwise as uname -m names it (aarch64).
  set(CPACK_GENERATOR TGZ)
  set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
  if(CAMCTL_STATIC)
    set(camctl_flavour static)
  else()
    set(camctl_flavour musl)
  endif()
  if(CAMCTL_DEB_ARCH STREQUAL "armel")
    set(camctl_release_cpu armv5te)
  else()
    set(camctl_release_cpu ${CMAKE_SYSTEM_PROCESSOR})
  endif()
  set(CPACK_PACKAGE_FILE_NAME
    "camctl-${PROJECT_VERSION}-${camctl_release_cpu}-linux-${camctl_flavour}")
else()
  set(CPACK_GENERATOR DEB)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION utils)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  if(CAMCTL_DEB_ARCH)
    set(CPACK_DEBIAN_PACKAGE_ARCHITECTURE ${CAMCTL_DEB_ARCH})
  endif()
  set(CPACK_POST_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/deb-members.cmake)
endif()

# Read when cpack runs: the times in the packages, and for a .deb the libc6
# version, which comes from the built binary.
set(CPACK_CAMCTL_SOURCE_DIR "${PROJECT_SOURCE_DIR}")
set(CPACK_CAMCTL_RELEASE_EPOCH "${CAMCTL_RELEASE_EPOCH}")
set(CPACK_CAMCTL_READELF "${CMAKE_READELF}")
set(camctl_cpack_config ${CMAKE_CURRENT_BINARY_DIR}/CPackCamctl.cmake)
file(GENERATE OUTPUT ${camctl_cpack_config} CONTENT "\
set(CPACK_CAMCTL_BINARY \"$<TARGET_FILE:camctl>\")
include(\"${CMAKE_CURRENT_LIST_DIR}/cpack-time.cmake\")
include(\"${CMAKE_CURRENT_LIST_DIR}/deb-depends.cmake\")
")
set(CPACK_PROJECT_CONFIG_FILE ${camctl_cpack_config})

# What the package checks (tests/packaging) look for; include(CPack) leaves
# its own variables set for the source package.
set(camctl_package_generator ${CPACK_GENERATOR})
set(camctl_package_name ${CPACK_PACKAGE_FILE_NAME})

include(CPack)
