include("${CMAKE_CURRENT_LIST_DIR}/templates.cmake")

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
