# The registry store and the kernel-streaming declarations share error-code names, so the
# driver-file test is compiled on its own in batched builds.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/audio/engine/ks_driver_file_test.cpp"
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
# The ASIO engine test on JACK runs relaying peer clients on the test run's server, whose
# ports the MIDI port tests count.
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_AUDIO_SYSTEM)
set(extra_test_properties RESOURCE_LOCK vexil_jack_server)
