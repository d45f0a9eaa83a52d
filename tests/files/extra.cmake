# Several files tests use the real automation library (MIDI-file export of
# mix controls, project round trips with envelopes, work-file track
# connections); they get its path through a compile definition.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
