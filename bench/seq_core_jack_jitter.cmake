# The jitter benchmark runs a JACK client of its own that records frame times.
target_link_libraries(${bench} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
