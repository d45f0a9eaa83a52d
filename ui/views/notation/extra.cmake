# The music font "ZrbNote.ttf" is made at build time from Emmentaler (Debian's lilypond-fonts,
# SIL Open Font License 1.1) by tools/make_music_font.py with python3-fonttools, and placed
# beside the program, which installs it as a private font at start-up. tools/setup.sh installs
# both packages. The font is never kept in the repository.
set(VEXIL_EMMENTALER_FONT "" CACHE FILEPATH "emmentaler-20.otf, the source of the music font")
if(NOT VEXIL_EMMENTALER_FONT)
  file(GLOB _emmentaler "/usr/share/lilypond/*/fonts/otf/emmentaler-20.otf")
  list(SORT _emmentaler)
  list(POP_BACK _emmentaler _emmentaler_last)
  if(_emmentaler_last)
    set(VEXIL_EMMENTALER_FONT "${_emmentaler_last}" CACHE FILEPATH
        "emmentaler-20.otf, the source of the music font" FORCE)
  endif()
endif()
if(NOT EXISTS "${VEXIL_EMMENTALER_FONT}")
  message(FATAL_ERROR "The music font's source emmentaler-20.otf was not found: run tools/setup.sh "
                      "(package lilypond-fonts) or set VEXIL_EMMENTALER_FONT")
endif()

# The system's interpreter first: that is where the Debian package puts fontTools.
find_program(VEXIL_FONT_PYTHON NAMES python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT VEXIL_FONT_PYTHON)
  find_program(VEXIL_FONT_PYTHON NAMES python3)
endif()
execute_process(COMMAND "${VEXIL_FONT_PYTHON}" -c "import fontTools.fontBuilder"
                RESULT_VARIABLE _fonttools_missing OUTPUT_QUIET ERROR_QUIET)
if(_fonttools_missing)
  message(FATAL_ERROR "python3-fonttools is needed to build the music font: run tools/setup.sh")
endif()

# Where the font is made (the notation tests check the file there).
set(VEXIL_MUSIC_FONT "${CMAKE_BINARY_DIR}/ZrbNote.ttf" CACHE INTERNAL "")
add_custom_command(
  OUTPUT "${VEXIL_MUSIC_FONT}"
  COMMAND "${VEXIL_FONT_PYTHON}" "${CMAKE_SOURCE_DIR}/tools/make_music_font.py"
          "${VEXIL_EMMENTALER_FONT}" "${VEXIL_MUSIC_FONT}"
  DEPENDS "${CMAKE_SOURCE_DIR}/tools/make_music_font.py" "${VEXIL_EMMENTALER_FONT}"
  COMMENT "Making the music font ZrbNote.ttf"
  VERBATIM)
add_custom_target(vexil_music_font DEPENDS "${VEXIL_MUSIC_FONT}")
# Whatever links the notation (the program, its tests) gets the font beside it.
add_dependencies(${target} vexil_music_font)
# Its licence goes with it.
configure_file("${CMAKE_SOURCE_DIR}/resources/ZrbNote-OFL.txt" "${CMAKE_BINARY_DIR}/ZrbNote-OFL.txt" COPYONLY)
