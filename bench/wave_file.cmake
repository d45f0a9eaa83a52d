# The wave-file benchmark compares against libsndfile, used here only.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_SNDFILE REQUIRED IMPORTED_TARGET sndfile)
target_link_libraries(${bench} PRIVATE PkgConfig::VEXIL_SNDFILE)
