# The parameter-connection tests register connections with the real
# automation document, created by class identifier from the shared library.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")

# A gain plug-in built as a real shared library, created by class identifier
# through the class registry once its DllRegisterServer has run.
include("${CMAKE_SOURCE_DIR}/tests/support/plugins/plugin_targets.cmake")
add_dependencies(${exe} VexilTestGainPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>")

# Its surround-aware variant (1 to 8 channels, channel k scaled by k + 1).
add_dependencies(${exe} VexilTestSurroundGainPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_SURROUND_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestSurroundGainPlugin>")

# The delay built from the same source (jump-only parameters, its echo line in its saved state).
add_dependencies(${exe} VexilTestDelayPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_DELAY_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestDelayPlugin>")

# A gain standing in for the plug-in adapter component (its control face keeps the name told).
add_dependencies(${exe} VexilTestAdapterPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_ADAPTER_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestAdapterPlugin>")

# A gain that is also a soft synth (it answers the soft-synth face and counts disconnects).
add_dependencies(${exe} VexilTestSynthGainPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_SYNTH_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestSynthGainPlugin>")

# The built-in EQ filter's own library, run in a capsule.
add_dependencies(${exe} VexilEq)
target_compile_definitions(${exe} PRIVATE VEXIL_EQ_FILTER_LIBRARY="$<TARGET_FILE:VexilEq>")

# A soft synth that makes a tone, created through a project's synth rack and heard in a mixdown.
add_dependencies(${exe} VexilTestToneSynth)
target_compile_definitions(${exe} PRIVATE
  VEXIL_TONE_SYNTH_LIBRARY="$<TARGET_FILE:VexilTestToneSynth>")

# A module built on the plug-in runtime (libBrindlor.so): its synth heard in a mixdown.
add_dependencies(${exe} VexilTestBrindlorPlugins)
target_compile_definitions(${exe} PRIVATE
  VEXIL_BRINDLOR_PLUGINS_LIBRARY="$<TARGET_FILE:VexilTestBrindlorPlugins>")
