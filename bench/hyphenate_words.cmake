# The library is loaded by path from beside the benchmark; the baseline calls
# libhyphen with the patterns the library's lists were made from. Nothing of
# the program's tree is needed, so on its own only the benchmark library is linked.
if(bench_alone)
  set_property(TARGET ${bench} PROPERTY LINK_LIBRARIES benchmark::benchmark_main
               ${VEXIL_HYPHEN_LIBRARY} ${CMAKE_DL_LIBS})
else()
  target_link_libraries(${bench} PRIVATE ${VEXIL_HYPHEN_LIBRARY} ${CMAKE_DL_LIBS})
endif()
target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR} ${VEXIL_HYPHEN_INCLUDE})
add_dependencies(${bench} hyphenator)
target_compile_definitions(${bench} PRIVATE
  VEXIL_HYPHENATOR_LIBRARY="$<TARGET_FILE:hyphenator>"
  VEXIL_HYPHEN_WORDS="${VEXIL_HYPHEN_WORDS}"
  VEXIL_HYPHEN_PATTERNS="${VEXIL_HYPHEN_PATTERNS}")
