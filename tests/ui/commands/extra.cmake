# The journal's MIDI connection tests run over the real automation document,
# created by class identifier from the shared library; they get its path
# through a compile definition.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
# The audition tests drive the plug-in dialog and the preset sheet with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
# The SoundFont command's test loads the manager library from beside the test program.
add_dependencies(${exe} vexil_sfman)
