# Start-up registers the EQ filter's library found beside the executable.
add_dependencies(${exe} VexilEq)

# The gain plug-in, run linked on a surround bus of a project saved and reopened.
include("${CMAKE_SOURCE_DIR}/tests/support/plugins/plugin_targets.cmake")
add_dependencies(${exe} VexilTestGainPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>")
# The gain built on the plug-in runtime, on a stereo bus of a project saved and reopened.
add_dependencies(${exe} VexilTestBrindlorPlugins)
target_compile_definitions(${exe} PRIVATE
  VEXIL_BRINDLOR_PLUGINS_LIBRARY="$<TARGET_FILE:VexilTestBrindlorPlugins>")
# Its projects keep their automation in the real automation document.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
# The program's window is driven with real Qt input and its modal loops answered through Qt's
# test library; JACK gives it an audio server of its own.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_MIDI_SYSTEM)
add_dependencies(${exe} vexil_sfman)
# The media runtime is loaded from beside the test program.
add_dependencies(${exe} vexil_wmvcore)
# The export dialog's render test is built on its own: left out of the unity batches, it leaves
# the batches of the other sources as they are.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/export_audio_render_test.cpp"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The mixdown dialog's render test likewise.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/mixdown_dialog_render_test.cpp"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The program's audio recording test likewise.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/program_audio_record_test.cpp"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# A soft synth that makes a tone, frozen in a project's rack and heard live and frozen.
add_dependencies(${exe} VexilTestToneSynth)
target_compile_definitions(${exe} PRIVATE
  VEXIL_TONE_SYNTH_LIBRARY="$<TARGET_FILE:VexilTestToneSynth>")
# Built on its own, so that the unity batches of the other sources stay as they are.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/freeze_chain_render_test.cpp"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The delay plug-in, in a frozen track's effects.
add_dependencies(${exe} VexilTestDelayPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_DELAY_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestDelayPlugin>")
# The RealAudio export binds the encoder library from beside the test program.
add_dependencies(${exe} Tavrenc)
# The staff view's layout records have members named "slots": Qt's keywords stay out.
target_compile_definitions(${exe} PRIVATE QT_NO_KEYWORDS)
# The Windows Media export's file is read back with FFmpeg's libraries.
pkg_check_modules(VEXIL_APP_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_APP_TEST_FFMPEG)
# The surround pan render test is built on its own too, like the freeze chain test.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/surround_pan_render_test.cpp"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The mixdown test through aux buses with effects and sends, built on its own like the others.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/mixdown_bus_chain_render_test.cpp"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The console effects bin's test is built on its own, so that the unity batches of the other
# sources stay as they are.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/console_fx_bin_test.cpp"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The console strip's channel-EQ test likewise.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/console_strip_eq_test.cpp"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The track view's bus pane over a rendered project, built on its own like the render tests.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/app/track_bus_strip_render_test.cpp"
  PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
