# The instrument window tests answer modal loops with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)

# The sanitizer runs skip what the system's font libraries keep (see the window layer's tests).
target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/platform/ui/lsan_system_leaks.cpp")
# The SoundFont dialog's test loads the manager library from beside the test program and plays
# on the test run's one JACK server, which the JACK tests share one at a time.
add_dependencies(${exe} vexil_sfman)
set(extra_test_properties RESOURCE_LOCK vexil_jack_server)
# The assignment dialog's JACK test runs a peer client of its own.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
