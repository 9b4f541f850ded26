# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Sourced by the scripts that build camctl from a copy of the tree: the
# copy, and the C library a cross-built package takes its dependency from.

# The Debian architectures camctl is packaged for beside the build
# machine's own.
every_arch=(armel armhf arm64 i386 mips64el mipsel ppc64el s390x riscv64)

# Copies the tree to $1 as git would commit it now (tracked and new files,
# without ignored ones); files get the time of the copy (tar -m).
copy_tree() {
	mkdir -p "$1"
	git ls-files -z --cached --others --exclude-standard |
		while IFS= read -r -d '' file; do
			[ -e "$file" ] && printf '%s\0' "$file"
		done |
		tar --null -T - -cf - | tar -xmf - -C "$1"
}

# dpkg-shlibdeps takes the libc6 dependency from the host architecture's
# libc6 as installed. Debian keeps one version of libc6 for every
# architecture on a machine, and an architecture with a security update
# its others lack cannot have it installed. So each cross build is given
# the package unpacked, from the archive (apt-get download), with its own
# shlibs and symbols files (dpkg-shlibdeps -S, debian/rules). An
# architecture that Debian 12's archive lacks (riscv64) gets the cross
# toolchain's C library (libc6-ARCH-cross), whose shlibs file names the
# same libc6 with an architecture qualifier, which is dropped.
#   libc6_root ARCH DIR     prints DIR, for CAMCTL_LIBC6_ROOT
libc6_root() {
	local arch=$1 root=$2
	mkdir -p "$root"
	if (cd "$root" && apt-get download -qq "libc6:$arch" 2>/dev/null); then
		dpkg -x "$root"/libc6_*.deb "$root"
		dpkg -e "$root"/libc6_*.deb "$root/DEBIAN"
	else
		local triplet cross=libc6-$arch-cross
		triplet=$(dpkg-architecture -a "$arch" -qDEB_HOST_MULTIARCH 2>/dev/null)
		mkdir -p "$root/lib/$triplet" "$root/DEBIAN"
		cp -a /usr/"$triplet"/lib/*.so* "$root/lib/$triplet/"
		sed "s/ libc6:$arch / libc6 /" "/var/lib/dpkg/info/$cross.shlibs" \
			>"$root/DEBIAN/shlibs"
		echo "$arch: no libc6:$arch in the archive; its dependency is from $cross" >&2
	fi
	echo "$root"
}
