# Embeds the string table into the resource library. The generated source
# holds the table's bytes; the loader parses them on first use.
set(_strings "${CMAKE_SOURCE_DIR}/resources/strings.txt")
set(_generated "${CMAKE_BINARY_DIR}/generated/resources/embedded_strings.cpp")
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_strings}")
file(READ "${_strings}" _hex HEX)
string(LENGTH "${_hex}" _hexlen)
math(EXPR _size "${_hexlen} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
file(CONFIGURE OUTPUT "${_generated}" CONTENT
"// Generated from resources/strings.txt; do not edit.
#include <cstddef>
namespace resources {
extern const char kEmbeddedStrings[] = {${_bytes} 0};
extern const size_t kEmbeddedStringsSize = ${_size};
}
")
target_sources(${target} PRIVATE "${_generated}")

# Embeds the bitmaps: resources/bitmaps/<id>.png, the file name being the
# resource number. The generated source lists each file's bytes under its id.
file(GLOB _bitmaps CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/bitmaps/*.png")
set(_bitmap_arrays "")
set(_bitmap_entries "")
set(_n 0)
foreach(_png IN LISTS _bitmaps)
  get_filename_component(_id "${_png}" NAME_WE)
  if(NOT _id MATCHES "^[0-9]+$")
    message(FATAL_ERROR "resources/bitmaps: ${_id}.png is not named by a resource number")
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_png}")
  file(READ "${_png}" _hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  string(LENGTH "${_hex}" _hexlen)
  math(EXPR _size "${_hexlen} / 2")
  string(APPEND _bitmap_arrays "const unsigned char kBitmap${_n}[] = {${_bytes}};\n")
  string(APPEND _bitmap_entries "    {${_id}u, kBitmap${_n}, ${_size}},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
set(_generated_bitmaps "${CMAKE_BINARY_DIR}/generated/resources/embedded_bitmaps.cpp")
file(CONFIGURE OUTPUT "${_generated_bitmaps}" CONTENT
"// Generated from resources/bitmaps/; do not edit.
#include \"resources/bitmaps.h\"
namespace resources {
namespace {
${_bitmap_arrays}}
extern const EmbeddedBitmap kEmbeddedBitmaps[] = {
${_bitmap_entries}    {0u, nullptr, 0},
};
}
")
target_sources(${target} PRIVATE "${_generated_bitmaps}")
