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
