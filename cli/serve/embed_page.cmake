# Turns the panel's HTML file into a C++ source with its bytes, at build time:
#   cmake -DINPUT=panel.html -DOUTPUT=panel_page.cpp -P embed_page.cmake
# Bytes rather than a raw string literal, so that no content of the page can
# end the literal early.
file(READ ${INPUT} content HEX)
string(LENGTH "${content}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.tmp
"// Generated from page/panel.html by embed_page.cmake; do not edit.
#include \"serve/panel_page.h\"

namespace solvic::cli::serve {
namespace {
constexpr unsigned char kPage[] = {
${bytes}};
}  // namespace

std::string_view panelPage() { return {reinterpret_cast<const char*>(kPage), ${size}}; }

}  // namespace solvic::cli::serve
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
