# Compressed test files are made with FFmpeg's own encoders.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_TEST_FFMPEG)
# The dialog tests give real input with Qt's test library.
find_package(Qt6 REQUIRED COMPONENTS Widgets Test)
target_link_libraries(${exe} PRIVATE Qt6::Widgets Qt6::Test)
