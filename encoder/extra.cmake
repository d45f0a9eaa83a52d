# The RealAudio encoder library ships as libTavrenc.so beside the program,
# which loads it by name for RealAudio export; the program never links it.
# Its engine runs over FFmpeg (the RealAudio 1.0 encoder and the RealMedia
# muxer of Debian's libavcodec and libavformat). The engine, the input source
# and the settings block are a static library of their own, which the shared
# library keeps a hidden copy of and the tests call directly; the exports,
# with the process-wide state and the message pump, are the shared library's.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_TAVRENC_FFMPEG REQUIRED IMPORTED_TARGET
                  libavformat libavcodec libavutil libswresample)

set(_tavrenc_exports "${CMAKE_SOURCE_DIR}/encoder/tavrenc.cpp")
list(REMOVE_ITEM srcs "${_tavrenc_exports}")
add_library(tavrenc_core STATIC ${srcs})
target_include_directories(tavrenc_core PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(tavrenc_core PUBLIC PkgConfig::VEXIL_TAVRENC_FFMPEG)

add_library(Tavrenc SHARED "${_tavrenc_exports}")
target_include_directories(Tavrenc PRIVATE ${CMAKE_SOURCE_DIR})
# The window layer is the program's own shared library, so the pump sees the
# caller's message queue and windows.
target_link_libraries(Tavrenc PRIVATE tavrenc_core vexil_platform_ui ${CMAKE_DL_LIBS})
set_target_properties(Tavrenc PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
set(_tavrenc_map "${CMAKE_SOURCE_DIR}/encoder/tavrenc.map")
target_link_options(Tavrenc PRIVATE -Wl,--exclude-libs,ALL "-Wl,--version-script=${_tavrenc_map}")
# clang leaves the sanitizer run-time to the executable, so a sanitized
# library of clang's keeps those symbols open until it is loaded.
if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND VEXIL_SANITIZE))
  target_link_options(Tavrenc PRIVATE -Wl,--no-undefined)
endif()
set_property(TARGET Tavrenc APPEND PROPERTY LINK_DEPENDS "${_tavrenc_map}")

# The users load the library at run time, so the layer target brings nothing.
set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "")
