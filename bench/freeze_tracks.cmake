# The freeze benchmark builds its project with the application tests' helpers,
# which report through GoogleTest, and puts the test gain and delay plug-ins
# on every track.
target_link_libraries(${bench} PRIVATE GTest::gtest)
target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR})
include("${CMAKE_SOURCE_DIR}/tests/support/plugins/plugin_targets.cmake")
add_dependencies(${bench} Pelmoxa VexilEq VexilTestGainPlugin VexilTestDelayPlugin)
target_compile_definitions(${bench} PRIVATE
  VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>"
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>"
  VEXIL_DELAY_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestDelayPlugin>")
