# The clips pane tests drive the pane with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
# The mute tool's time ranges write clip mute envelopes, which need the real automation
# document, created by class identifier from the shared library.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
# The envelope tool's live-drag test sends through the program's MIDI ports to a JACK peer; it
# shares the test run's one JACK server with the other JACK tests, one at a time.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
set(extra_test_properties RESOURCE_LOCK vexil_jack_server)
