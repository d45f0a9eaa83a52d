# The host tests create the automation classes through the real shared
# library; they get its path through a compile definition.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
# The JACK tests run a peer client of their own and share the test run's one JACK server
# with the platform's JACK tests, which count its ports: they run one at a time.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
set(extra_test_properties RESOURCE_LOCK vexil_jack_server)
# The SoundFont manager library is loaded from beside the test program.
add_dependencies(${exe} vexil_sfman)
