# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# The same commit gives the same bytes wherever it is built: the source and
# build directories are mapped out of debug information and of macros such
# as __FILE__, as Debian maps its build directory to ".". The build id is a
# hash of the whole linked file, debug information included, so a path left
# in the unstripped binary would change the stripped one too. The build
# directory is named last: gcc tries the last map first, and it lies inside
# the source directory in the presets' layout. -Wdate-time warns of
# __DATE__ and __TIME__, which no build could repeat. The times in the
# release archives come from SOURCE_DATE_EPOCH (cmake/packaging.cmake).
function(camctl_map_paths target)
  target_compile_options(${target} PRIVATE
    -ffile-prefix-map=${PROJECT_SOURCE_DIR}=.
    -ffile-prefix-map=${PROJECT_BINARY_DIR}=.
    -Wdate-time)
endfunction()

# Installed directories get the same modes whatever the umask of the build.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
  WORLD_READ WORLD_EXECUTE)
set(CPACK_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  ${CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS})
