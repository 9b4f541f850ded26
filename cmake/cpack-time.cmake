# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Read by cpack. Every time in a package (its files, the members of the
# .deb and of its tar archives) is SOURCE_DATE_EPOCH, so that the same
# commit packed twice gives the same bytes. When it is not set, it is the
# time of the last commit; outside a git tree, the date of the newest
# release in CHANGELOG.md.
if(NOT DEFINED ENV{SOURCE_DATE_EPOCH})
  execute_process(COMMAND git -C "${CPACK_CAMCTL_SOURCE_DIR}" log -1 --format=%ct
    OUTPUT_VARIABLE camctl_epoch OUTPUT_STRIP_TRAILING_WHITESPACE
    RESULT_VARIABLE camctl_git_failed ERROR_QUIET)
  if(camctl_git_failed OR NOT camctl_epoch MATCHES "^[0-9]+$")
    set(camctl_epoch "${CPACK_CAMCTL_RELEASE_EPOCH}")
  endif()
  set(ENV{SOURCE_DATE_EPOCH} "${camctl_epoch}")
endif()
