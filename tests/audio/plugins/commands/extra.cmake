# The audio apply command runs the gain and delay plug-ins, real shared
# libraries created by class identifier once their DllRegisterServer has run.
include("${CMAKE_SOURCE_DIR}/tests/support/plugins/plugin_targets.cmake")
add_dependencies(${exe} VexilTestGainPlugin VexilTestDelayPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>"
  VEXIL_DELAY_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestDelayPlugin>")
