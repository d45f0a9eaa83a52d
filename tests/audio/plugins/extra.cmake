# The parameter-connection tests register connections with the real
# automation document, created by class identifier from the shared library.
add_dependencies(${exe} Pelmoxa)
target_compile_definitions(${exe} PRIVATE VEXIL_PELMOXA_LIBRARY="$<TARGET_FILE:Pelmoxa>")

# A gain plug-in built as a real shared library, created by class identifier
# through the class registry once its DllRegisterServer has run.
if(NOT TARGET VexilTestGainPlugin)
  add_library(VexilTestGainPlugin SHARED "${CMAKE_SOURCE_DIR}/tests/support/plugins/gain_plugin.cpp")
  target_include_directories(VexilTestGainPlugin PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(VexilTestGainPlugin PRIVATE vexil_platform_media)
  set_target_properties(VexilTestGainPlugin PROPERTIES
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(VexilTestGainPlugin PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined)
endif()
add_dependencies(${exe} VexilTestGainPlugin)
target_compile_definitions(${exe} PRIVATE
  VEXIL_GAIN_PLUGIN_LIBRARY="$<TARGET_FILE:VexilTestGainPlugin>")
