# The audio apply command runs the gain and delay plug-ins, real shared
# libraries created by class identifier once their DllRegisterServer has run.
include("${CMAKE_SOURCE_DIR}/tests/support/plugins/plugin_targets.cmake")
add_dependencies(${exe} VexilTestGainPlugin VexilTestDelayPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>"
  VEXIL_DELAY_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestDelayPlugin>")

# The setup prompt's test answers the plug-in dialog with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)

# The sanitizer runs skip what the system's font libraries keep (see the window layer's tests).
target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/platform/ui/lsan_system_leaks.cpp")
