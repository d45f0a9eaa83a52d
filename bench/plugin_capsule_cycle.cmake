include("${CMAKE_SOURCE_DIR}/tests/support/plugins/plugin_targets.cmake")
add_dependencies(${bench} VexilTestGainPlugin VexilTestSurroundGainPlugin
                 VexilTestBrindlorPlugins)
target_compile_definitions(${bench} PRIVATE
  VEXIL_BRINDLOR_PLUGINS_LIBRARY="$<TARGET_FILE:VexilTestBrindlorPlugins>"
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>"
  VEXIL_SURROUND_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestSurroundGainPlugin>")
