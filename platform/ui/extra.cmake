# The window layer runs over Qt 6 Widgets. Qt stays private: no public header of the
# layer includes a Qt header, so libraries above it build without Qt's include paths.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(${target} PRIVATE Qt6::Widgets)
