# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# The version and the release date, from the newest entry of
# debian/changelog, the one place they are written:
#   camctl (VERSION) DISTRIBUTION; urgency=...
#   ...
#    -- NAME <ADDRESS>  Fri, 18 Dec 2026 00:00:00 +0000
# CAMCTL_VERSION is VERSION, CAMCTL_RELEASE_DATE the date as YYYY-MM-DD (in
# UTC) and CAMCTL_RELEASE_EPOCH it in seconds since 1970, the time that
# dpkg-buildpackage gives every file of a package (SOURCE_DATE_EPOCH).
set(camctl_changelog ${CMAKE_CURRENT_LIST_DIR}/../debian/changelog)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${camctl_changelog})
file(STRINGS ${camctl_changelog} camctl_entry LIMIT_COUNT 1
  REGEX "^camctl \\([^)]+\\) ")
if(NOT camctl_entry MATCHES "^camctl \\(([0-9]+\\.[0-9]+\\.[0-9]+)\\) ")
  message(FATAL_ERROR "debian/changelog does not begin with an entry "
    "\"camctl (MAJOR.MINOR.PATCH) ...\": ${camctl_entry}")
endif()
set(CAMCTL_VERSION ${CMAKE_MATCH_1})
file(STRINGS ${camctl_changelog} camctl_trailer LIMIT_COUNT 1 REGEX "^ -- ")
if(NOT camctl_trailer MATCHES "^ -- .*>  (.+)$")
  message(FATAL_ERROR "debian/changelog's newest entry has no \" -- NAME <ADDRESS>  DATE\" line")
endif()
execute_process(COMMAND date -u -d "${CMAKE_MATCH_1}" "+%F %s"
  OUTPUT_VARIABLE camctl_when OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(camctl_when)
list(GET camctl_when 0 CAMCTL_RELEASE_DATE)
list(GET camctl_when 1 CAMCTL_RELEASE_EPOCH)
