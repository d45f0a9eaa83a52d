# The start-up benchmark runs the program, a minimal Qt window program and a process that reads
# a project alone as processes.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(bench_minimal_qt_window ${CMAKE_SOURCE_DIR}/bench/helpers/minimal_qt_window.cpp)
target_link_libraries(bench_minimal_qt_window PRIVATE Qt6::Widgets)
add_executable(bench_read_project_alone ${CMAKE_SOURCE_DIR}/bench/helpers/read_project_alone.cpp)
target_include_directories(bench_read_project_alone PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(bench_read_project_alone PRIVATE ${VEXIL_ALL_LIBRARIES})
add_dependencies(${bench} vexil bench_minimal_qt_window bench_read_project_alone)
target_compile_definitions(${bench} PRIVATE
  VEXIL_PROGRAM="$<TARGET_FILE:vexil>"
  VEXIL_MINIMAL_QT_WINDOW="$<TARGET_FILE:bench_minimal_qt_window>"
  VEXIL_READ_PROJECT_ALONE="$<TARGET_FILE:bench_read_project_alone>")
