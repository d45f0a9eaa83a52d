include("${CMAKE_SOURCE_DIR}/tests/support/plugins/plugin_targets.cmake")
add_dependencies(${bench} VexilTestGainPlugin)
target_compile_definitions(${bench} PRIVATE
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>")
