# The pitch-and-time component stretches and shifts with Rubber Band and
# detects pitch with aubio.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_PITCH_TIME REQUIRED IMPORTED_TARGET rubberband aubio)
target_link_libraries(${target} PRIVATE PkgConfig::VEXIL_PITCH_TIME)
