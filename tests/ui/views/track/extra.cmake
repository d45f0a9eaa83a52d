# The strip tests drive the windows with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
# The touch tests bind controls through the program's widget connections to groups of the real
# automation library, which they load by path.
target_link_libraries(${exe} PRIVATE vexil_panels_automation)
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
