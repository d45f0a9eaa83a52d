# The gain plug-in library, created by class identifier once registered.
if(NOT TARGET VexilTestGainPlugin)
  add_library(VexilTestGainPlugin SHARED "${CMAKE_SOURCE_DIR}/tests/support/plugins/gain_plugin.cpp")
  target_include_directories(VexilTestGainPlugin PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(VexilTestGainPlugin PRIVATE vexil_platform_media)
  set_target_properties(VexilTestGainPlugin PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(VexilTestGainPlugin PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endif()
add_dependencies(${bench} VexilTestGainPlugin)
target_compile_definitions(${bench} PRIVATE
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>")
