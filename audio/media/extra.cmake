# The MP3 mixdown renderer encodes with LAME (libmp3lame-dev).
find_path(VEXIL_LAME_INCLUDE lame/lame.h REQUIRED)
find_library(VEXIL_LAME_LIBRARY mp3lame REQUIRED)
target_include_directories(${target} PRIVATE ${VEXIL_LAME_INCLUDE})
target_link_libraries(${target} PRIVATE ${VEXIL_LAME_LIBRARY})
