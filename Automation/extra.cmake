# The automation engine ships as the shared library Pelmoxa, which the
# program creates objects from by class identifier. The static library keeps
# the same code (without the exported entry points) for in-process tests.
set(_pelmoxa_entry "${CMAKE_SOURCE_DIR}/Automation/entry_points.cpp")
get_target_property(_automation_srcs ${target} SOURCES)
list(REMOVE_ITEM _automation_srcs "${_pelmoxa_entry}")
set_property(TARGET ${target} PROPERTY SOURCES ${_automation_srcs})

add_library(Pelmoxa SHARED ${srcs})
target_include_directories(Pelmoxa PRIVATE ${CMAKE_SOURCE_DIR})
# The foundation's persistence and debug log are linked in as a private copy
# (hidden, and kept out of the export table); the platform stand-ins are the
# shared libraries the program uses too.
target_link_libraries(Pelmoxa PRIVATE vexil_foundation)
set_target_properties(Pelmoxa PROPERTIES
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
# Only the four entry points are exported, not even the standard library's
# template instances that the sources instantiate.
set(_pelmoxa_map "${CMAKE_SOURCE_DIR}/Automation/pelmoxa.map")
target_link_options(Pelmoxa PRIVATE -Wl,--exclude-libs,ALL -Wl,--no-undefined
  "-Wl,--version-script=${_pelmoxa_map}")
set_property(TARGET Pelmoxa APPEND PROPERTY LINK_DEPENDS "${_pelmoxa_map}")
