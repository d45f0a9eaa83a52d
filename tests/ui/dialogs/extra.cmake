# The dialog tests answer modal loops with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)

# The sanitizer runs skip what the system's font libraries keep (see the window layer's tests).
target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/platform/ui/lsan_system_leaks.cpp")

# The project summary tests parse the document with libxml2.
find_package(LibXml2 REQUIRED)
target_link_libraries(${exe} PRIVATE LibXml2::LibXml2)

# The automation context tests run over the real automation document, created by class
# identifier from the shared library; they get its path through a compile definition.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")

# The chord dialog's tests read the chord library the build writes beside the executables.
add_dependencies(${exe} vexil_chord_library)

# The project summary over the audio side puts the test gain plug-in on a bus.
include("${CMAKE_SOURCE_DIR}/tests/support/plugins/plugin_targets.cmake")
add_dependencies(${exe} VexilTestGainPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>")

# The RealAudio export binds the encoder library the build writes beside the executables.
add_dependencies(${exe} Tavrenc)

# The MIDI devices dialog lists a JACK peer's ports and plays on one; the tests share the test
# run's one JACK server with the other JACK tests, one at a time.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
set(extra_test_properties RESOURCE_LOCK vexil_jack_server)
