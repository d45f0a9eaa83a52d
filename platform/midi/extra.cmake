# The MIDI ports speak to the JACK server and the ALSA sequencer.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_MIDI_SYSTEM REQUIRED IMPORTED_TARGET alsa jack)
target_link_libraries(${target} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
