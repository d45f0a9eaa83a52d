# The message-box tests press the boxes' buttons through Qt's test library; the sanitizer runs
# skip the system font libraries' leaks as the window layer's own tests do.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/platform/ui/lsan_system_leaks.cpp")
