# The audio devices speak to ALSA (PCMs, mmap access) and to the JACK server.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_AUDIO_SYSTEM REQUIRED IMPORTED_TARGET alsa jack)
target_link_libraries(${target} PRIVATE PkgConfig::VEXIL_AUDIO_SYSTEM)
