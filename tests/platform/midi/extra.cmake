# The JACK tests run a relaying peer client of their own.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
