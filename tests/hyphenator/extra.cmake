# The tests load the library by path, as the lyrics view does, read the
# generated word lists and search small hand-written lists directly.
target_link_libraries(${exe} PRIVATE hyphenator_search ${CMAKE_DL_LIBS})
add_dependencies(${exe} hyphenator hyphenator_lists)
target_compile_definitions(${exe} PRIVATE
  VEXIL_HYPHENATOR_LIBRARY="$<TARGET_FILE:hyphenator>"
  VEXIL_HYPHEN_LISTS_DIR="${VEXIL_HYPHEN_LISTS_DIR}")
