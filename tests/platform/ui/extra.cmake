# The window tests drive input through Qt's test library and read widgets through the bridge.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
