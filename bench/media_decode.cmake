# The baseline is FFmpeg's own decode loop; the test file is made by its encoder.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_BENCH_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${bench} PRIVATE PkgConfig::VEXIL_BENCH_FFMPEG)
