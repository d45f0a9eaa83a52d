# The MP3 renderer's files are decoded back with FFmpeg's libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_TEST_FFMPEG)
# The Windows Media renderer tests load the real media runtime by its path.
add_dependencies(${exe} vexil_wmvcore)
target_compile_definitions(${exe} PRIVATE VEXIL_WMVCORE_LIBRARY="$<TARGET_FILE:vexil_wmvcore>")
