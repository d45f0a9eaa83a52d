# The EQ filter ships as a plug-in library of its own, VexilEq, created by
# class identifier; the static library keeps the same code without the
# exported entry points, for in-process tests.
set(_eq_entry "${CMAKE_SOURCE_DIR}/audio/plugins/eq/filter/eq_filter_entry.cpp")
get_target_property(_eq_srcs ${target} SOURCES)
list(REMOVE_ITEM _eq_srcs "${_eq_entry}")
set_property(TARGET ${target} PROPERTY SOURCES ${_eq_srcs})

add_library(VexilEq SHARED ${srcs})
target_include_directories(VexilEq PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(VexilEq PRIVATE vexil_platform_media vexil_audio_plugins_eq_math)
set_target_properties(VexilEq PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
set(_eq_map "${CMAKE_SOURCE_DIR}/audio/plugins/eq/filter/eq_filter.map")
target_link_options(VexilEq PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
  "-Wl,--version-script=${_eq_map}")
set_property(TARGET VexilEq APPEND PROPERTY LINK_DEPENDS "${_eq_map}")
