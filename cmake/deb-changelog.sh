#!/bin/sh
# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# Writes the changelog the packages carry, in Debian's changelog format and
# compressed as Debian wants it (gzip -9n), from the tree's CHANGELOG.md,
# then prints the newest release's date (00:00 UTC) in seconds since 1970.
#   deb-changelog.sh CHANGELOG.md VERSION MAINTAINER OUT.gz
# Each "## VERSION (YYYY-MM-DD)" section becomes an entry signed by
# MAINTAINER on that date; a "### Topic" becomes "  * Topic" with its "- "
# items as "    - item"; an item outside a topic becomes "  * item". A line
# that is none of these, or a newest release that is not VERSION, is an
# error: a version is not packaged without its changelog entry.
set -eu
changelog=$1
version=$2
maintainer=$3
out=$4

awk -v version="$version" -v maintainer="$maintainer" '
function fail(what) {
	printf "%s:%d: %s\n", FILENAME, FNR, what > "/dev/stderr"
	failed = 1
	exit 1
}
function rfc_date(day,    cmd, text) {
	cmd = "date -u -R -d " day
	cmd | getline text
	close(cmd)
	return text
}
function end_entry() {
	if (entries > 0)
		printf "\n -- %s  %s\n", maintainer, rfc_date(date)
}
/^<!--/ { comment = 1 }
comment {
	if ($0 ~ /-->/)
		comment = 0
	next
}
/^## / {
	if ($0 !~ /^## [^ ]+ \([0-9][0-9][0-9][0-9]-[0-9][0-9]-[0-9][0-9]\)$/)
		fail("not a \"## VERSION (YYYY-MM-DD)\" heading")
	if (entries == 0 && $2 != version)
		fail("the newest release is " $2 ", not " version)
	end_entry()
	if (entries > 0)
		print ""
	date = substr($3, 2, 10)
	printf "camctl (%s) unstable; urgency=medium\n\n", $2
	entries++
	topic = 0
	item = 0
	next
}
entries == 0 { next } # the title and notes above the first release
/^### / {
	if (item)
		print ""
	print "  * " substr($0, 5)
	topic = 1
	item = 0
	next
}
/^- / {
	print (topic ? "    - " : "  * ") substr($0, 3)
	item = 1
	next
}
/^  [^ ]/ {
	if (!item)
		fail("an indented line that continues no item")
	print (topic ? "      " : "    ") substr($0, 3)
	next
}
/^$/ { next }
{ fail("not a heading, an item or the continuation of one") }
END {
	if (failed)
		exit 1
	if (entries == 0) {
		print FILENAME ": no \"## VERSION (YYYY-MM-DD)\" release" > "/dev/stderr"
		exit 1
	}
	end_entry()
}
' "$changelog" >"$out.txt" || {
	rm -f "$out.txt"
	exit 1
}
gzip -9n <"$out.txt" >"$out"
newest=$(sed -n 's/^ -- .*  //p' "$out.txt" | head -n 1)
rm -f "$out.txt"
date -u -d "$newest" +%s
