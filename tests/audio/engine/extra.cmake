# The registry store and the kernel-streaming declarations share error-code names, so the
# driver-file test is compiled on its own in batched builds.
set_source_files_properties("${CMAKE_SOURCE_DIR}/tests/audio/engine/ks_driver_file_test.cpp"
                            PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
