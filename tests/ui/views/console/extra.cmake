# The console tests drive strips with Qt's test library and bind their controls to the real
# automation library, whose path they get through a compile definition; the program's widget
# connection (panels/automation, ranked above the console) is linked in as app/ wires it.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test vexil_panels_automation)
target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/platform/ui/lsan_system_leaks.cpp")
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
