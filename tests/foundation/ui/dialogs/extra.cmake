# The file dialogs run modally and are answered through Qt's test library
# (tests/support/ui_modal_driver.h); the sanitizer runs skip what the system's font libraries keep.
target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/platform/ui/lsan_system_leaks.cpp")
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
