# Turns one PNG file into a C++ source that defines the file's bytes and their count:
#   cmake -DINPUT=icon.png -DOUTPUT=icon_png.cpp -DNAME=icon_png -P embed.cmake
# defines `const unsigned char icon_png[]` and `const unsigned int icon_png_len`.
foreach(var INPUT OUTPUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "embed.cmake: ${var} is not set")
  endif()
endforeach()

file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" digits)
if(digits EQUAL 0)
  message(FATAL_ERROR "embed.cmake: ${INPUT} is empty")
endif()
math(EXPR size "${digits} / 2")

# Sixteen bytes a line, "0xab, " each (CMake's regular expressions count no repeats,
# so the lines are cut from the hex text one by one).
set(bytes "")
set(line_digits 32)
foreach(start RANGE 0 ${digits} ${line_digits})
  if(start LESS digits)
    string(SUBSTRING "${hex}" ${start} ${line_digits} line)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1, " line "${line}")
    string(APPEND bytes "    ${line}\n")
  endif()
endforeach()
string(REGEX REPLACE ", \n$" "\n" bytes "${bytes}")
string(REPLACE " \n" "\n" bytes "${bytes}")

get_filename_component(source_name "${INPUT}" NAME)
file(WRITE "${OUTPUT}"
"// Generated from ${source_name} at build time; edit the picture, not this file.
#include \"images.h\"

const unsigned char ${NAME}[] = {
${bytes}};
const unsigned int ${NAME}_len = ${size};
")
