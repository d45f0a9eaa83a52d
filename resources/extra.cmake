include("${CMAKE_CURRENT_LIST_DIR}/templates.cmake")

# Embeds data files into the resource library: the string table (parsed by
# its loader on first use) and the default settings files. Each generated
# source holds one file's bytes under the given symbol.
function(vexil_embed_resource target source symbol)
  set(_path "${CMAKE_SOURCE_DIR}/resources/${source}")
  set(_generated "${CMAKE_BINARY_DIR}/generated/resources/embedded_${symbol}.cpp")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_path}")
  file(READ "${_path}" _hex HEX)
  string(LENGTH "${_hex}" _hexlen)
  math(EXPR _size "${_hexlen} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
  file(CONFIGURE OUTPUT "${_generated}" CONTENT
"// Generated from resources/${source}; do not edit.
#include <cstddef>
namespace resources {
extern const char k${symbol}[] = {${_bytes} 0};
extern const size_t k${symbol}Size = ${_size};
}
")
  target_sources(${target} PRIVATE "${_generated}")
endfunction()

vexil_embed_resource(${target} strings.txt EmbeddedStrings)
vexil_embed_resource(${target} MASTER.INS EmbeddedMasterIns)
vexil_embed_resource(${target} default_presets.txt EmbeddedDefaultPresets)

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

# The tips of the tip-of-the-day dialog are read from a file beside the program.
configure_file("${CMAKE_SOURCE_DIR}/resources/TipOfTheDay.txt" "${CMAKE_BINARY_DIR}/TipOfTheDay.txt" COPYONLY)
# So is the splash picture (drawn by tools/make_welcome_pictures.py).
configure_file("${CMAKE_SOURCE_DIR}/resources/Splash.dib" "${CMAKE_BINARY_DIR}/Splash.dib" COPYONLY)
