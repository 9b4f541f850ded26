# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What every package carries in share/doc/camctl, as Debian wants it: the
# copyright file in Debian's machine-readable format, made from LICENSE and
# LICENSES/MIT.txt, and changelog.gz, made from CHANGELOG.md. Both are
# written when the tree is configured; a change to their sources configures
# it again.
set(camctl_doc_sources
  ${PROJECT_SOURCE_DIR}/LICENSE
  ${PROJECT_SOURCE_DIR}/LICENSES/MIT.txt
  ${PROJECT_SOURCE_DIR}/CHANGELOG.md
  ${CMAKE_CURRENT_LIST_DIR}/deb-changelog.sh)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${camctl_doc_sources})

file(READ ${PROJECT_SOURCE_DIR}/LICENSE camctl_notice)
if(NOT camctl_notice MATCHES "\nCopyright \\(c\\) ([^\n]+)\n")
  message(FATAL_ERROR "LICENSE has no \"Copyright (c) ...\" line")
endif()
set(camctl_copyright_holder "${CMAKE_MATCH_1}")
# The licence's text as a field's continuation: each line indented by a
# space, an empty line as " .".
file(READ ${PROJECT_SOURCE_DIR}/LICENSES/MIT.txt camctl_mit)
string(REGEX REPLACE "^MIT License\n\n" "" camctl_mit "${camctl_mit}")
string(STRIP "${camctl_mit}" camctl_mit)
string(REPLACE "\n\n" "\n.\n" camctl_mit "${camctl_mit}")
string(REPLACE "\n" "\n " camctl_mit "${camctl_mit}")
set(camctl_copyright ${PROJECT_BINARY_DIR}/copyright)
file(CONFIGURE OUTPUT ${camctl_copyright} @ONLY CONTENT "\
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: camctl

Files: *
Copyright: ${camctl_copyright_holder}
License: MIT

License: MIT
 ${camctl_mit}
")

set(camctl_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
execute_process(
  COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/deb-changelog.sh
    ${PROJECT_SOURCE_DIR}/CHANGELOG.md ${PROJECT_VERSION} ${CAMCTL_MAINTAINER}
    ${camctl_changelog}
  OUTPUT_VARIABLE CAMCTL_RELEASE_EPOCH
  OUTPUT_STRIP_TRAILING_WHITESPACE
  COMMAND_ERROR_IS_FATAL ANY)

install(FILES ${camctl_copyright} ${camctl_changelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
