# The MP3 renderer's files are decoded back with FFmpeg's libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_TEST_FFMPEG)
# The stereo mix-down of a multichannel decode is checked against FFmpeg's own.
pkg_check_modules(VEXIL_TEST_SWRESAMPLE REQUIRED IMPORTED_TARGET libswresample)
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_TEST_SWRESAMPLE)
# The Windows Media renderer tests load the real media runtime by its path.
add_dependencies(${exe} vexil_wmvcore)
target_compile_definitions(${exe} PRIVATE VEXIL_WMVCORE_LIBRARY="$<TARGET_FILE:vexil_wmvcore>")
# A runtime without its writer entry (built by the graph tests' extra.cmake).
add_dependencies(${exe} vexil_test_wm_profile_only)
target_compile_definitions(${exe} PRIVATE VEXIL_TEST_WM_PROFILE_ONLY="$<TARGET_FILE:vexil_test_wm_profile_only>")
