# The graph helper tests make their media with FFmpeg's encoders.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VEXIL_TEST_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libavutil)
target_link_libraries(${exe} PRIVATE PkgConfig::VEXIL_TEST_FFMPEG)
# The runtime loader tests load the real media runtime and one that exports
# only its profile-manager entry; both paths come through compile definitions.
add_library(vexil_test_wm_profile_only SHARED ${CMAKE_SOURCE_DIR}/wmvcore/profile.cpp)
target_include_directories(vexil_test_wm_profile_only PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(vexil_test_wm_profile_only PRIVATE vexil_platform_com vexil_platform_system)
set_target_properties(vexil_test_wm_profile_only PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
target_link_options(vexil_test_wm_profile_only PRIVATE
  "-Wl,--version-script=${CMAKE_SOURCE_DIR}/tests/audio/media/graph/profile_only.map")
add_dependencies(${exe} vexil_test_wm_profile_only vexil_wmvcore)
target_compile_definitions(${exe} PRIVATE
  VEXIL_TEST_WM_PROFILE_ONLY="$<TARGET_FILE:vexil_test_wm_profile_only>"
  VEXIL_WMVCORE_LIBRARY="$<TARGET_FILE:vexil_wmvcore>")
