# The journal's MIDI connection tests run over the real automation document,
# created by class identifier from the shared library; they get its path
# through a compile definition.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
