# The bus lanes benchmark turns the program's loop, Qt's events included.
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(${bench} PRIVATE Qt6::Widgets)
# Start-up registers the libraries found beside the executable: the EQ filter and the
# automation document.
add_dependencies(${bench} VexilEq Pelmoxa)
