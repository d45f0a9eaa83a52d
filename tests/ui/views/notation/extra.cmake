# The music font file itself, checked in font units with fontTools (the interpreter the font rule
# found).
add_test(NAME Notation.MusicFontFile
         COMMAND "${VEXIL_FONT_PYTHON}" "${CMAKE_SOURCE_DIR}/tests/tools/music_font_test.py" "${VEXIL_MUSIC_FONT}")
set_tests_properties(Notation.MusicFontFile PROPERTIES TIMEOUT 60 LABELS ui_views_notation)

# The mark dialog tests drive the windows with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
# The layout's records have members named "slots": Qt's keywords stay out.
target_compile_definitions(${exe} PRIVATE QT_NO_KEYWORDS)
