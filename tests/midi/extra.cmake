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
# A MIDI-effect plug-in (a transposer) that the effect-chain tests register,
# create, connect and unload as any installed plug-in; its path comes through
# a compile definition.
add_library(vexil_test_transposer MODULE
  ${CMAKE_SOURCE_DIR}/tests/midi/plugin/transposer_plugin.cpp)
target_include_directories(vexil_test_transposer PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(vexil_test_transposer PRIVATE vexil_platform_com)
set_target_properties(vexil_test_transposer PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(vexil_test_transposer PRIVATE -Wl,--exclude-libs,ALL)
add_dependencies(${exe} vexil_test_transposer)
target_compile_definitions(${exe} PRIVATE
  VEXIL_TEST_TRANSPOSER="$<TARGET_FILE:vexil_test_transposer>")
# A soft synth that the rack tests register as an installed synth, create,
# connect, feed, remove and unload; its path comes through a compile definition.
add_library(vexil_test_synth MODULE ${CMAKE_SOURCE_DIR}/tests/midi/plugin/test_synth_plugin.cpp)
target_include_directories(vexil_test_synth PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(vexil_test_synth PRIVATE vexil_platform_media vexil_platform_com)
set_target_properties(vexil_test_synth PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(vexil_test_synth PRIVATE -Wl,--exclude-libs,ALL)
add_dependencies(${exe} vexil_test_synth)
target_compile_definitions(${exe} PRIVATE
  VEXIL_TEST_SYNTH="$<TARGET_FILE:vexil_test_synth>")
