# The media-file filters read and decode through Debian's FFmpeg libraries.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
target_link_libraries(${target} PRIVATE PkgConfig::VEXIL_FFMPEG)
