# The baseline calls FFmpeg's encoder and muxer directly; the renderer loads
# the media runtime built beside the benchmark.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_BENCH_WMA_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
target_link_libraries(${bench} PRIVATE PkgConfig::VEXIL_BENCH_WMA_FFMPEG)
add_dependencies(${bench} vexil_wmvcore)
