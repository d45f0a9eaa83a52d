# The drag benchmark sends Qt's mouse and key events to the pane and turns Qt's loop.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(${bench} PRIVATE Qt6::Widgets)
