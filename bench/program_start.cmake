# The start-up benchmark runs the program and a minimal Qt window program as processes.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
add_executable(bench_minimal_qt_window ${CMAKE_SOURCE_DIR}/bench/helpers/minimal_qt_window.cpp)
target_link_libraries(bench_minimal_qt_window PRIVATE Qt6::Widgets)
add_dependencies(${bench} vexil bench_minimal_qt_window)
target_compile_definitions(${bench} PRIVATE
  VEXIL_PROGRAM="$<TARGET_FILE:vexil>"
  VEXIL_MINIMAL_QT_WINDOW="$<TARGET_FILE:bench_minimal_qt_window>")
