# The layout benchmark measures with the music font made at build time, beside it.
add_dependencies(${bench} vexil_music_font)
