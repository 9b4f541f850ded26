# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# What an install by hand and the release archive carry in share/doc/camctl,
# as Debian's packages do: the copyright file in Debian's machine-readable
# format and the changelog, compressed as Debian wants it (gzip -9n), both
# from debian/. A package build takes them from there itself
# (debian/not-installed).
set(camctl_doc_changelog ${PROJECT_BINARY_DIR}/changelog.gz)
add_custom_command(OUTPUT ${camctl_doc_changelog}
  COMMAND sh -c "gzip -9n <\"$1\" >\"$2\"" sh
    ${PROJECT_SOURCE_DIR}/debian/changelog ${camctl_doc_changelog}
  DEPENDS ${PROJECT_SOURCE_DIR}/debian/changelog
  VERBATIM)
add_custom_target(doc-changelog ALL DEPENDS ${camctl_doc_changelog})
install(FILES ${PROJECT_SOURCE_DIR}/debian/copyright ${camctl_doc_changelog}
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
