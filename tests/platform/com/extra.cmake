# An in-process server for the class-registry tests: a loadable module with
# hidden visibility that exports only its four entry points. The tests get
# its path through a compile definition.
add_library(vexil_test_inproc_server MODULE
  ${CMAKE_SOURCE_DIR}/tests/platform/com/server/test_inproc_server.cpp)
target_include_directories(vexil_test_inproc_server PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(vexil_test_inproc_server PRIVATE vexil_platform_com)
set_target_properties(vexil_test_inproc_server PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# Keep the static libraries' symbols inside the module as well.
target_link_options(vexil_test_inproc_server PRIVATE -Wl,--exclude-libs,ALL)
add_dependencies(${exe} vexil_test_inproc_server)
target_compile_definitions(${exe} PRIVATE
  VEXIL_TEST_INPROC_SERVER="$<TARGET_FILE:vexil_test_inproc_server>")
