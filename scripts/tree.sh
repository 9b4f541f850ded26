# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Sourced by the scripts that build from a copy of the tree.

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
