# The project playback test over the ASIO core runs a JACK server of its own and a peer
# client that captures the driver's output ports.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_AUDIO_SYSTEM)
