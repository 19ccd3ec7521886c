# Writes the bytes of INPUT as the C++ array NAME (and NAME##Size) into OUTPUT.
file(READ ${INPUT} _hex HEX)
string(LENGTH "${_hex}" _digits)
math(EXPR _bytes "${_digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _list "${_hex}")
string(REGEX REPLACE "((0x..,){24})" "\\1\n" _list "${_list}")
file(WRITE ${OUTPUT}
  "// Generated from ${INPUT}; do not edit.\n"
  "#include \"misc/${NAME}.h\"\n\n"
  "alignas(8) const unsigned char ${NAME}[] = {\n${_list}\n};\n"
  "const uint64_t ${NAME}Size = ${_bytes};\n")
