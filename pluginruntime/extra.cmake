# The plug-in runtime ships as the shared library libBrindlor.so, which plug-in
# modules link; the program never does. It uses only the platform stand-ins
# (shared, as the program's: the media kit, and the window layer for property
# pages) and keeps everything but its exports hidden.
add_library(Brindlor SHARED ${srcs})
target_include_directories(Brindlor PUBLIC ${CMAKE_SOURCE_DIR})
target_link_libraries(Brindlor PUBLIC vexil_platform_ui vexil_platform_media
                      vexil_platform_com vexil_platform_system)
set_target_properties(Brindlor PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
set(_brindlor_map "${CMAKE_SOURCE_DIR}/pluginruntime/brindlor.map")
target_link_options(Brindlor PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
  "-Wl,--version-script=${_brindlor_map}")
set_property(TARGET Brindlor APPEND PROPERTY LINK_DEPENDS "${_brindlor_map}")
