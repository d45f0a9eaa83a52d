# The reference converter of the resampler benchmark only.
find_library(VEXIL_SAMPLERATE_LIBRARY samplerate REQUIRED)
target_link_libraries(${bench} PRIVATE ${VEXIL_SAMPLERATE_LIBRARY})
