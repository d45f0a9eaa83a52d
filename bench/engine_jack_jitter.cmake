# The engine benchmark plays through JACK to a peer of its own, and makes the
# automation transport through the real automation library.
target_link_libraries(${bench} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
add_dependencies(${bench} Pelmoxa)
target_compile_definitions(${bench} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
