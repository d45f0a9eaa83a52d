# The JACK tests run a relaying peer client of their own.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
# The tests of one run share one JACK server, and some count its ports: a port
# another test process registers meanwhile would change the count. They run
# one at a time.
set(extra_test_properties RESOURCE_LOCK vexil_jack_server)
