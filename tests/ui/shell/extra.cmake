# The dialog tests answer modal loops with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
# The transport tests play projects through the engine to a JACK peer on a private JACK
# server; the engine creates the automation classes through the real shared library.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
# Start-up installs the music font found beside the program.
add_dependencies(${exe} vexil_music_font)
