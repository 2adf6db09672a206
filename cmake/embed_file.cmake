# cmake -DIN=<file> -DOUT=<file.cpp> -DSYMBOL=<name> -P embed_file.cmake
# Writes a C++ source that places the file's bytes in read-only data as the array
# `dovr_assets::<name>`, with a trailing NUL (not counted in the size) so text assets read
# as C strings too. The assembler copies the bytes (.incbin): a byte-array initialiser of a
# large asset took longer to write and to compile than the rest of its library.
file(SIZE "${IN}" size)
# The array's symbol as g++ mangles a variable of namespace dovr_assets.
string(LENGTH "${SYMBOL}" symbol_length)
set(mangled "_ZN11dovr_assets${symbol_length}${SYMBOL}E")
math(EXPR total "${size} + 1")
if(IN MATCHES "[\\\"\n]")
  message(FATAL_ERROR "embed_file: the path ${IN} holds a quote, backslash or line break")
endif()
# The content's hash goes into the source, so that a compiler cache never takes an old
# object for a changed asset of the same size.
file(SHA256 "${IN}" hash)
file(WRITE "${OUT}.tmp"
  "// Generated from ${IN}; do not edit.\n#include <cstddef>\n"
  "__asm__(\".section .rodata.${mangled},\\\"a\\\",@progbits\\n\"\n"
  "        \".globl ${mangled}\\n\"\n"
  "        \".type ${mangled}, @object\\n\"\n"
  "        \".balign 16\\n\"\n"
  "        \"${mangled}:\\n\"\n"
  "        \"# sha256 ${hash}\\n\"\n"
  "        \".incbin \\\"${IN}\\\"\\n\"\n"
  "        \".byte 0\\n\"\n"
  "        \".size ${mangled}, ${total}\\n\"\n"
  "        \".previous\\n\");\n"
  "namespace dovr_assets {\nextern const std::size_t ${SYMBOL}_size = ${size};\n}  // namespace dovr_assets\n")
file(RENAME "${OUT}.tmp" "${OUT}")
