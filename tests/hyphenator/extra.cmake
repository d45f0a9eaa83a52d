# The tests load the library by path, as the lyrics view does, read the
# generated word lists and search small hand-written lists directly.
target_link_libraries(${exe} PRIVATE hyphenator_search ${CMAKE_DL_LIBS})
add_dependencies(${exe} hyphenator hyphenator_lists)
target_compile_definitions(${exe} PRIVATE
  VEXIL_HYPHENATOR_LIBRARY="$<TARGET_FILE:hyphenator>"
  VEXIL_HYPHEN_LISTS_DIR="${VEXIL_HYPHEN_LISTS_DIR}")

# The library exports its four entry points and nothing else.
add_test(NAME Hyphenator.LibraryExportsOnlyItsEntryPoints
         COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:hyphenator>
                 -DEXPECTED=_HyphenGetVersion,_HyphenOpen,_HyphenClose,_HyphenateWord
                 -P ${CMAKE_SOURCE_DIR}/tests/pluginruntime/check_exports.cmake)
set_tests_properties(Hyphenator.LibraryExportsOnlyItsEntryPoints PROPERTIES TIMEOUT 60)
