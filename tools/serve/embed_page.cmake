# Turns one of the panel's files into a C++ source with its bytes, at build
# time, as the function FUNCTION (declared in panel_page.h):
#   cmake -DINPUT=panel.js -DOUTPUT=panel_script.cpp -DFUNCTION=panelScript -P embed_page.cmake
# Bytes rather than a raw string literal, so that no content of the file can
# end the literal early.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
get_filename_component(name ${INPUT} NAME)
file(WRITE ${OUTPUT}.tmp
"// Generated from page/${name} by embed_page.cmake; do not edit.
#include \"serve/panel_page.h\"

namespace solvic::cli::serve {
namespace {
constexpr unsigned char k${FUNCTION}Bytes[] = {
${bytes}};
}  // namespace

std::string_view ${FUNCTION}() { return {reinterpret_cast<const char*>(k${FUNCTION}Bytes), ${size}}; }

}  // namespace solvic::cli::serve
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
