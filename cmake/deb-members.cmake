# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Run by cpack after it made the .deb. CMake 3.25 gives the members of the
# .deb's outer ar archive the modes of its own scratch files, so the umask
# of whoever ran cpack would end up in the package. The members are written
# again, unchanged and in their order, under headers as dpkg-deb writes
# them: owner 0, group 0, mode 100644 and the time SOURCE_DATE_EPOCH.
foreach(camctl_deb IN LISTS CPACK_PACKAGE_FILES)
  if(NOT camctl_deb MATCHES "\\.deb$")
    continue()
  endif()
  set(camctl_members "${camctl_deb}.members")
  file(REMOVE_RECURSE "${camctl_members}")
  file(MAKE_DIRECTORY "${camctl_members}")
  execute_process(COMMAND sh -c [=[
set -eu
deb=$1
when=$2
cd "$3"
members=$(ar t "$deb")
ar x "$deb"
{
	printf '!<arch>\n'
	for member in $members; do
		size=$(wc -c <"$member")
		printf '%-16s%-12s%-6s%-6s%-8s%-10s`\n' "$member" "$when" 0 0 100644 "$size"
		cat "$member"
		[ $((size % 2)) -eq 0 ] || printf '\n'
	done
} >"$deb.new"
mv "$deb.new" "$deb"
]=] sh "${camctl_deb}" "$ENV{SOURCE_DATE_EPOCH}" "${camctl_members}"
    COMMAND_ERROR_IS_FATAL ANY)
  file(REMOVE_RECURSE "${camctl_members}")
endforeach()
