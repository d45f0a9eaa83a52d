# The chord library "CHORDS.QZC" is made at build time from resources/chords.txt by
# tools/make_chord_library.cpp with the program's own project writer, and placed beside the
# program, whose chord dialog copies it into the configuration folder on first use. The file
# is never kept in the repository. The writer runs on the build machine with a settings folder
# of its own; a sanitizer build's writer is told not to report what it leaves at exit.
add_executable(make_chord_library "${CMAKE_SOURCE_DIR}/tools/make_chord_library.cpp")
target_include_directories(make_chord_library PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(make_chord_library PRIVATE ${VEXIL_ALL_LIBRARIES})

set(VEXIL_CHORD_LIBRARY "${CMAKE_BINARY_DIR}/CHORDS.QZC" CACHE INTERNAL "")
add_custom_command(
  OUTPUT "${VEXIL_CHORD_LIBRARY}"
  COMMAND ${CMAKE_COMMAND} -E make_directory "${CMAKE_BINARY_DIR}/chord-library-home"
  COMMAND ${CMAKE_COMMAND} -E env "VEXIL_HOME=${CMAKE_BINARY_DIR}/chord-library-home"
          "ASAN_OPTIONS=detect_leaks=0" "QT_QPA_PLATFORM=offscreen"
          $<TARGET_FILE:make_chord_library> "${CMAKE_SOURCE_DIR}/resources/chords.txt" "${VEXIL_CHORD_LIBRARY}"
  DEPENDS make_chord_library "${CMAKE_SOURCE_DIR}/resources/chords.txt"
  COMMENT "Writing the chord library CHORDS.QZC"
  VERBATIM)
add_custom_target(vexil_chord_library DEPENDS "${VEXIL_CHORD_LIBRARY}")
add_dependencies(vexil vexil_chord_library)
