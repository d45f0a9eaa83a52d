# The ASIO engine benchmark runs a private JACK server and clients of its own.
target_link_libraries(${bench} PRIVATE PkgConfig::VEXIL_AUDIO_SYSTEM)
