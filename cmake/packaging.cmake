# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What is installed beside the tool (cmake/doc-files.cmake), and for each
# static musl board binary a plain release archive made by cpack: the
# stripped binaries, their man pages, the copyright file and the changelog. The
# .deb packages come from the source package (debian/), built with
# dpkg-buildpackage.
include(${CMAKE_CURRENT_LIST_DIR}/doc-files.cmake)
# cpack packages what was built, as cmake --install does: it must not
# rebuild the tree, least of all under tests that are running its binaries.
set(CMAKE_SKIP_INSTALL_ALL_DEPENDENCY ON)
if(NOT CAMCTL_LIBC STREQUAL "musl")
  return()
endif()

set(CPACK_PACKAGE_NAME camctl)
set(CPACK_PACKAGE_VENDOR camctl)
set(CPACK_GENERATOR TGZ)
set(CPACK_STRIP_FILES ON)
# The board's programs, camctl and camctl-record, in one archive; the
# simulated camera and its runner (the component camctl-sim) are for the
# PC and stay out.
set(CPACK_COMPONENTS_ALL Unspecified)
set(CPACK_COMPONENTS_GROUPING ALL_COMPONENTS_IN_ONE)
set(CPACK_ARCHIVE_COMPONENT_INSTALL ON)
set(CPACK_COMPONENT_INCLUDE_TOPLEVEL_DIRECTORY ON)
# Runs on any Linux of its processor whatever its C library: no package
# manager needed. The name says the processor: armv5te for the ARM926
# build, otherwise as uname -m names it (aarch64).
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
set(camctl_package_name ${CPACK_PACKAGE_FILE_NAME})

# Read when cpack runs: every time in the archive is SOURCE_DATE_EPOCH, as
# in a package, and when it is not set, the release's date, as
# dpkg-buildpackage takes it from debian/changelog.
set(camctl_cpack_config ${CMAKE_CURRENT_BINARY_DIR}/CPackCamctl.cmake)
file(WRITE ${camctl_cpack_config} "\
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  set(ENV{SOURCE_DATE_EPOCH} ${CAMCTL_RELEASE_EPOCH})
endif()
")
set(CPACK_PROJECT_CONFIG_FILE ${camctl_cpack_config})
include(CPack)
