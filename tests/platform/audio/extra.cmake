# The JACK tests run a relaying peer client and a private server of their own.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_AUDIO_SYSTEM)
# They share the test run's JACK server with the MIDI port tests, which count its ports.
set(extra_test_properties RESOURCE_LOCK vexil_jack_server)
