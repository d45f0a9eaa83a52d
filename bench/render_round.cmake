# The render-round benchmark builds its project with the graph tests' helpers,
# which report through GoogleTest.
target_link_libraries(${bench} PRIVATE GTest::gtest)
target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR})
