# The MP3 baseline calls the encoder directly.
find_library(VEXIL_BENCH_LAME mp3lame REQUIRED)
target_link_libraries(${bench} PRIVATE ${VEXIL_BENCH_LAME})
