# The library is loaded by name from beside the benchmark; the baseline calls
# FFmpeg's encoder and muxer directly. On its own, nothing of the program's tree is linked.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_BENCH_RA_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil libswresample)
if(bench_alone)
  set_property(TARGET ${bench} PROPERTY LINK_LIBRARIES benchmark::benchmark_main
               PkgConfig::VEXIL_BENCH_RA_FFMPEG ${CMAKE_DL_LIBS})
else()
  target_link_libraries(${bench} PRIVATE PkgConfig::VEXIL_BENCH_RA_FFMPEG ${CMAKE_DL_LIBS})
endif()
target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR})
add_dependencies(${bench} Tavrenc)
target_compile_definitions(${bench} PRIVATE VEXIL_TAVRENC_LIBRARY="$<TARGET_FILE:Tavrenc>")
