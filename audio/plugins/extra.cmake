# The pitch-and-time component stretches and shifts with Rubber Band and
# detects pitch with aubio.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_RUBBERBAND REQUIRED IMPORTED_TARGET rubberband)
# aubio comes from its static archive: the shared library brings a media-codec
# stack of well over a hundred libraries that the detectors never use, and the
# loader would map and relocate all of them at every start of the program. The
# archive's detectors need only single-precision FFTW (its runtime library is
# enough to link with).
pkg_check_modules(VEXIL_AUBIO REQUIRED aubio)
pkg_get_variable(VEXIL_AUBIO_LIBDIR aubio libdir)
find_library(VEXIL_AUBIO_ARCHIVE NAMES libaubio.a HINTS ${VEXIL_AUBIO_LIBDIR} REQUIRED)
find_library(VEXIL_FFTW3F NAMES fftw3f libfftw3f.so.3 REQUIRED)
target_include_directories(${target} PRIVATE ${VEXIL_AUBIO_INCLUDE_DIRS})
target_link_libraries(${target} PRIVATE PkgConfig::VEXIL_RUBBERBAND ${VEXIL_AUBIO_ARCHIVE} ${VEXIL_FFTW3F})
