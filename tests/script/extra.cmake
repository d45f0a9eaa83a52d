# The shell-level tests answer the program's modal loops with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
# A library the DLL built-in calls.
add_library(qem_test_library SHARED "${CMAKE_SOURCE_DIR}/tests/script/dll/qem_test_library.cpp")
set_target_properties(qem_test_library PROPERTIES CXX_VISIBILITY_PRESET hidden)
add_dependencies(${exe} qem_test_library)
target_compile_definitions(${exe} PRIVATE VEXIL_QEM_TEST_LIBRARY="$<TARGET_FILE:qem_test_library>")
