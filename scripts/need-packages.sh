# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Installs the Debian packages named in "$@" that are not installed yet.
# Sourced by ./try and ./check; needs root (or sudo) only when something is
# missing.
need_packages() {
	local missing=()
	local pkg
	for pkg in "$@"; do
		dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null |
			grep -q 'install ok installed' || missing+=("$pkg")
	done
	[ ${#missing[@]} -eq 0 ] && return 0
	echo "Installing: ${missing[*]}"
	local sudo=()
	[ "$(id -u)" -eq 0 ] || sudo=(sudo)
	local arch
	for pkg in "${missing[@]}"; do
		case "$pkg" in
		*:*)
			arch=${pkg#*:}
			dpkg --print-foreign-architectures | grep -qx "$arch" ||
				"${sudo[@]}" dpkg --add-architecture "$arch"
			;;
		esac
	done
	"${sudo[@]}" apt-get update -qq &&
		DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq \
			--no-install-recommends "${missing[@]}"
}

# Adds the foreign architectures named in "$@" to apt's package lists
# unless they are there, with one refresh of the lists.
need_architecture() {
	local sudo=() arch added=0
	[ "$(id -u)" -eq 0 ] || sudo=(sudo)
	for arch in "$@"; do
		[ -n "$arch" ] && [ "$arch" != "$(dpkg --print-architecture)" ] || continue
		dpkg --print-foreign-architectures | grep -qx "$arch" && continue
		"${sudo[@]}" dpkg --add-architecture "$arch"
		added=1
	done
	[ $added -eq 0 ] || "${sudo[@]}" apt-get update -qq
}
