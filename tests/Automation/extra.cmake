# The tests create the classes through the real shared library; they get its
# path through a compile definition. A small stand-in for the program's
# resource library serves the resource-instance tests.
add_dependencies(${exe} Pelmoxa)
add_library(vexil_test_automation_resources MODULE
  ${CMAKE_SOURCE_DIR}/tests/Automation/resources/test_resource_library.cpp)
set_target_properties(vexil_test_automation_resources PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
add_dependencies(${exe} vexil_test_automation_resources)
target_compile_definitions(${exe} PRIVATE
  VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>"
  VEXIL_TEST_RESOURCE_LIBRARY="$<TARGET_FILE:vexil_test_automation_resources>")
