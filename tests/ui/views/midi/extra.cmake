# The piano roll window tests drive it with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
# The audition tests send to a JACK peer through the program's MIDI ports; they share the test
# run's one JACK server with the other JACK tests, one at a time.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
set(extra_test_properties RESOURCE_LOCK vexil_jack_server)
