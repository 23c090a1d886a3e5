# Turns the panel's files into one C++ source with their bytes, at build
# time, as the table pageFiles() (declared in panel_page.h):
#   cmake -DPAGE_DIR=page -DFILES=panel.html,panel.js -DOUTPUT=panel_files.cpp -P embed_page.cmake
# Bytes rather than a raw string literal, so that no content of a file can
# end the literal early. Each file's Content-Type comes from its ending; a
# name with another ending, or one that a path would have to escape, stops
# the build.
string(REPLACE "," ";" files "${FILES}")
set(arrays "")
set(rows "")
set(index 0)
foreach(name IN LISTS files)
  if(name MATCHES "^[A-Za-z0-9_-]+\\.html$")
    set(type "text/html; charset=utf-8")
  elseif(name MATCHES "^[A-Za-z0-9_-]+\\.js$")
    set(type "text/javascript; charset=utf-8")
  elseif(name MATCHES "^[A-Za-z0-9_-]+\\.css$")
    set(type "text/css; charset=utf-8")
  else()
    message(FATAL_ERROR "embed_page.cmake: ${name}: a page file is NAME.html, NAME.js or NAME.css, "
                        "its NAME of letters, digits, '_' and '-'")
  endif()
  file(READ ${PAGE_DIR}/${name} content HEX)
  string(LENGTH "${content}" digits)
  math(EXPR size "${digits} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${content}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  if(size EQUAL 0)
    set(bytes "0")  # an array holds at least one element; the size says 0
  endif()
  string(APPEND arrays "// page/${name}\nconstexpr unsigned char kFile${index}[] = {\n${bytes}};\n")
  string(APPEND rows "      {\"${name}\", \"${type}\", {reinterpret_cast<const char*>(kFile${index}), ${size}}},\n")
  math(EXPR index "${index} + 1")
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from page/ by embed_page.cmake; do not edit.
#include \"serve/panel_page.h\"

namespace solvic::cli::serve {
namespace {
${arrays}}  // namespace

std::span<const PageFile> pageFiles() {
  static const PageFile files[] = {
${rows}  };
  return files;
}

}  // namespace solvic::cli::serve
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
