# Writes the file IN into OUT as a function `std::string_view NAME()` in namespace fw::gtk.
file(READ ${IN} hex HEX)
string(LENGTH "${hex}" n)
math(EXPR count "${n} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
file(WRITE ${OUT}
  "// Generated from ${IN}; do not edit.\n#include <string_view>\n"
  "namespace fw::gtk {\nnamespace { const unsigned char kData[] = {${bytes}0}; }\n"
  "std::string_view ${NAME}();\n"
  "std::string_view ${NAME}() { return {reinterpret_cast<const char*>(kData), ${count}}; }\n}\n")
