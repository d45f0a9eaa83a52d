# The mixdown benchmark builds its project with the application tests'
# helpers, which report through GoogleTest.
target_link_libraries(${bench} PRIVATE GTest::gtest)
target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR})
# Its project keeps its automation in the real automation document.
add_dependencies(${bench} Pelmoxa VexilEq)
target_compile_definitions(${bench} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
