# The media-file filters read and decode through Debian's FFmpeg libraries,
# which ffmpeg_calls.cpp opens on first use (the media layer is compiled
# against their headers, not linked with them: see ffmpeg_calls.h).
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
target_include_directories(${target} PRIVATE
  $<TARGET_PROPERTY:PkgConfig::VEXIL_FFMPEG,INTERFACE_INCLUDE_DIRECTORIES>)
target_compile_options(${target} PRIVATE
  $<TARGET_PROPERTY:PkgConfig::VEXIL_FFMPEG,INTERFACE_COMPILE_OPTIONS>)
