# The round trip with envelopes binds streams to groups of the real automation
# document, created by class identifier from the shared library; the test gets
# the library's path through a compile definition.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
