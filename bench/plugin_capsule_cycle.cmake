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

# Its surround-aware variant, from the same source.
if(NOT TARGET VexilTestSurroundGainPlugin)
  add_library(VexilTestSurroundGainPlugin SHARED "${CMAKE_SOURCE_DIR}/tests/support/plugins/gain_plugin.cpp")
  target_include_directories(VexilTestSurroundGainPlugin PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(VexilTestSurroundGainPlugin PRIVATE vexil_platform_media)
  target_compile_definitions(VexilTestSurroundGainPlugin PRIVATE VEXIL_SURROUND_GAIN_PLUGIN)
  set_target_properties(VexilTestSurroundGainPlugin PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(VexilTestSurroundGainPlugin PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endif()
add_dependencies(${bench} VexilTestSurroundGainPlugin)
target_compile_definitions(${bench} PRIVATE
  VEXIL_SURROUND_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestSurroundGainPlugin>")
