# The runtime's tests call it directly (its tables, wrappers and registration)
# and load the test module built on it, which the program's hosting then lists,
# creates, runs and saves. The automation library serves the instances' parameters.
target_link_libraries(${exe} PRIVATE Brindlor)
include("${CMAKE_SOURCE_DIR}/tests/support/plugins/plugin_targets.cmake")
add_dependencies(${exe} VexilTestBrindlorPlugins Pelmoxa)
target_compile_definitions(${exe} PRIVATE
  VEXIL_BRINDLOR_PLUGINS_LIBRARY="$<TARGET_FILE:VexilTestBrindlorPlugins>"
  VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
# A library that loads but has no registration entry point.
target_compile_definitions(${exe} PRIVATE
  VEXIL_NO_ENTRY_LIBRARY="$<TARGET_FILE:vexil_platform_omf>")

# The module exports its four entry points and nothing else.
add_test(NAME Brindlor.ModuleExportsOnlyItsEntryPoints
         COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:VexilTestBrindlorPlugins>
                 -P ${CMAKE_SOURCE_DIR}/tests/pluginruntime/check_exports.cmake)
set_tests_properties(Brindlor.ModuleExportsOnlyItsEntryPoints PROPERTIES TIMEOUT 60)

# The plug-in dialog test answers the dialog's modal loop with Qt's test library; the
# sanitizer runs skip what the system's font libraries keep.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/platform/ui/lsan_system_leaks.cpp")
