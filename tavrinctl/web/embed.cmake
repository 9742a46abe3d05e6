# Writes the page of tavrinctl serve (INPUT) into a C++ file (OUTPUT) as a byte array.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){16})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}"
  "// Made from web/index.html by web/embed.cmake.\n"
  "#include \"serve_page.h\"\n\nnamespace tavrinctl {\n\n"
  "const char kServePage[] = {\n${bytes}'\\0'};\n"
  "const size_t kServePageSize = ${size};\n\n}  // namespace tavrinctl\n")
