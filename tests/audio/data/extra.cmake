# The widest-channel test of audio tracks finds clip pan envelopes in the real
# automation document, created by class identifier from the shared library.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
