# SPDX-License-Identifier: MIT
# SPDX-FileCopyrightText: 2026 The camctl developers
# The static musl release binary is a static PIE: one file with no loader
# to name (no PT_INTERP) that still loads at a random address. musl's
# rcrt1.o relocates the binary itself before main.
#
# musl's specs file knows only -static, which gcc's -static-pie does not
# match: through it, -static-pie gives Scrt1.o and musl's loader as
# interpreter, a dynamic PIE. A second specs file, read after musl's,
# gives -static-pie the start file and linker options it needs. -z text
# fails the link should a musl ever ship a libc.a whose code is not
# position-independent, rather than shipping text relocations. -z norelro:
# nothing makes data read-only after start-up here (musl's start code only
# relocates), and marking it so would pad the file up to the largest page
# size, 64 KiB on arm64.
set(camctl_static_pie_specs ${CMAKE_BINARY_DIR}/musl-static-pie.specs)
file(WRITE ${camctl_static_pie_specs} "\
*startfile:
${CAMCTL_MUSL_LIB}/rcrt1.o ${CAMCTL_MUSL_LIB}/crti.o crtbeginS.o%s

*link:
-nostdlib -static -pie --no-dynamic-linker -z text -z norelro
")
function(camctl_static_pie target)
  target_link_options(${target} PRIVATE -static-pie -specs=${camctl_static_pie_specs})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${camctl_static_pie_specs})
endfunction()
