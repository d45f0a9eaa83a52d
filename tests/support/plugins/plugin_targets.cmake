# The test plug-in libraries, each a real shared library created by class
# identifier once its DllRegisterServer has run: the gain plug-in, its
# surround-aware variant, the delay, a soft-synth gain and a stand-in for the
# plug-in adapter,
# built from the same source. Included by whoever
# needs them; the targets are made once.
function(vexil_test_plugin_library target)
  if(TARGET ${target})
    return()
  endif()
  add_library(${target} SHARED "${CMAKE_SOURCE_DIR}/tests/support/plugins/gain_plugin.cpp")
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${target} PRIVATE vexil_platform_media)
  target_compile_definitions(${target} PRIVATE ${ARGN})
  set_target_properties(${target} PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endfunction()

vexil_test_plugin_library(VexilTestGainPlugin)
vexil_test_plugin_library(VexilTestSurroundGainPlugin VEXIL_SURROUND_GAIN_PLUGIN)
vexil_test_plugin_library(VexilTestDelayPlugin VEXIL_DELAY_PLUGIN)
vexil_test_plugin_library(VexilTestAdapterPlugin VEXIL_ADAPTER_PLUGIN)
vexil_test_plugin_library(VexilTestSynthGainPlugin VEXIL_SYNTH_GAIN_PLUGIN)

# A soft synth that makes a tone, for the tests that hear synths through the
# audio graph and in mixdowns.
if(NOT TARGET VexilTestToneSynth)
  add_library(VexilTestToneSynth SHARED
    "${CMAKE_SOURCE_DIR}/tests/support/plugins/tone_synth_plugin.cpp")
  target_include_directories(VexilTestToneSynth PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(VexilTestToneSynth PRIVATE vexil_platform_media)
  set_target_properties(VexilTestToneSynth PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(VexilTestToneSynth PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endif()

# A module built on the plug-in runtime: an in-place gain and a soft synth, whose entry points
# forward to libBrindlor.so.
if(NOT TARGET VexilTestBrindlorPlugins)
  add_library(VexilTestBrindlorPlugins SHARED
    "${CMAKE_SOURCE_DIR}/tests/support/plugins/brindlor_test_plugins.cpp")
  target_include_directories(VexilTestBrindlorPlugins PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(VexilTestBrindlorPlugins PRIVATE Brindlor)
  set_target_properties(VexilTestBrindlorPlugins PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(VexilTestBrindlorPlugins PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endif()
