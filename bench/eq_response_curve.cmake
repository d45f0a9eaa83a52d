add_dependencies(${bench} VexilEq Pelmoxa)
target_compile_definitions(${bench} PRIVATE
  VEXIL_EQ_FILTER_LIBRARY="$<TARGET_FILE:VexilEq>"
  VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")
