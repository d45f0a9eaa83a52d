# The music font file itself, checked in font units with fontTools (the interpreter the font rule
# found).
add_test(NAME Notation.MusicFontFile
         COMMAND "${VEXIL_FONT_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/tools/music_font_test.py" "${VEXIL_MUSIC_FONT}")
set_tests_properties(Notation.MusicFontFile PROPERTIES TIMEOUT 60 LABELS ui_views_notation)
