# The filter's own library, registered and created by class identifier.
add_dependencies(${exe} VexilEq)
target_compile_definitions(${exe} PRIVATE VEXIL_EQ_FILTER_LIBRARY="$<TARGET_FILE:VexilEq>")
