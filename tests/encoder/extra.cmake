# The tests call the engine, the input source and the settings block
# directly, and load the library by name from beside them, as the program
# does, with a window of the window layer as the progress bar. They read the
# written files back through FFmpeg.
target_link_libraries(${exe} PRIVATE tavrenc_core vexil_platform_ui ${CMAKE_DL_LIBS})
add_dependencies(${exe} Tavrenc)
target_compile_definitions(${exe} PRIVATE VEXIL_TAVRENC_LIBRARY="$<TARGET_FILE:Tavrenc>")
find_package(Qt6 REQUIRED COMPONENTS Widgets)
target_link_libraries(${exe} PRIVATE Qt6::Widgets)
target_sources(${exe} PRIVATE "${CMAKE_SOURCE_DIR}/tests/platform/ui/lsan_system_leaks.cpp")

# The library exports its four entry points and nothing else.
add_test(NAME Tavrenc.LibraryExportsOnlyItsEntryPoints
         COMMAND ${CMAKE_COMMAND} -DMODULE=$<TARGET_FILE:Tavrenc>
                 -DEXPECTED=DoInit,DoEncode,DoEnd,DoAbort
                 -P ${CMAKE_SOURCE_DIR}/tests/pluginruntime/check_exports.cmake)
set_tests_properties(Tavrenc.LibraryExportsOnlyItsEntryPoints PROPERTIES TIMEOUT 60)
