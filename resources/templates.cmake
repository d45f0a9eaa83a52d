# Embeds the dialog templates, menus, accelerator tables and toolbar records:
# resources/<folder>/<id>.<ext>, the file name being the resource number. The
# generated source lists each file's text under its kind and number.
set(_template_arrays "")
set(_template_entries "")
set(_n 0)
foreach(_kind_entry "0|dialogs|dlg" "1|menus|menu" "2|accelerators|acc" "3|toolbars|tbr")
  string(REPLACE "|" ";" _parts "${_kind_entry}")
  list(GET _parts 0 _kind)
  list(GET _parts 1 _folder)
  list(GET _parts 2 _ext)
  file(GLOB _files CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/resources/${_folder}/*.${_ext}")
  foreach(_file IN LISTS _files)
    get_filename_component(_id "${_file}" NAME_WE)
    if(NOT _id MATCHES "^[0-9]+$")
      message(FATAL_ERROR "resources/${_folder}: ${_id}.${_ext} is not named by a resource number")
    endif()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${_file}")
    file(READ "${_file}" _hex HEX)
    string(LENGTH "${_hex}" _hexlen)
    math(EXPR _size "${_hexlen} / 2")
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    string(APPEND _template_arrays "const char kTemplate${_n}[] = {${_bytes} 0};\n")
    string(APPEND _template_entries "    {${_kind}, ${_id}u, kTemplate${_n}, ${_size}},\n")
    math(EXPR _n "${_n} + 1")
  endforeach()
endforeach()
set(_generated_templates "${CMAKE_BINARY_DIR}/generated/resources/embedded_templates.cpp")
file(CONFIGURE OUTPUT "${_generated_templates}" CONTENT
"// Generated from resources/dialogs, menus, accelerators and toolbars; do not edit.
#include \"resources/templates.h\"
namespace resources {
namespace {
${_template_arrays}}
extern const EmbeddedTemplate kEmbeddedTemplates[] = {
${_template_entries}    {0, 0u, nullptr, 0},
};
}
")
target_sources(${target} PRIVATE "${_generated_templates}")
