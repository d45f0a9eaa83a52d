# The hyphenation library ships as libhyphenator.so beside the program, which
# loads it by path; the program never links it. Its word lists are made at
# build time: generator/make_dict.cpp hyphenates Debian's US English word
# list (wamerican) with libhyphen and the US English patterns (hyphen-en-us)
# and writes them, with the source that compiles them in, into the build tree.
# At run time the library searches its lists and calls no other library.
find_path(VEXIL_HYPHEN_INCLUDE hyphen.h REQUIRED)
find_library(VEXIL_HYPHEN_LIBRARY hyphen REQUIRED)
set(VEXIL_HYPHEN_WORDS "/usr/share/dict/american-english" CACHE FILEPATH
    "UTF-8 word list, one word a line, that the hyphenation library's lists are made from")
set(VEXIL_HYPHEN_PATTERNS "/usr/share/hyphen/hyph_en_US.dic" CACHE FILEPATH
    "libhyphen pattern file the word list is hyphenated with")

set(_hyph_gen_src "${CMAKE_SOURCE_DIR}/hyphenator/generator/make_dict.cpp")
list(REMOVE_ITEM srcs "${_hyph_gen_src}")
list(FILTER srcs EXCLUDE REGEX "/hyphenator/hyphenator\\.cpp$")

# The generator runs on the build machine; it is never sanitized, so that a
# sanitizer build's generator needs no run-time options.
add_executable(hyphenator_make_dict "${_hyph_gen_src}")
target_include_directories(hyphenator_make_dict PRIVATE ${VEXIL_HYPHEN_INCLUDE})
target_link_libraries(hyphenator_make_dict PRIVATE ${VEXIL_HYPHEN_LIBRARY})
target_compile_options(hyphenator_make_dict PRIVATE -fno-sanitize=all -O1)
target_link_options(hyphenator_make_dict PRIVATE -fno-sanitize=all)

set(VEXIL_HYPHEN_LISTS_DIR "${CMAKE_BINARY_DIR}/hyphenator" CACHE INTERNAL "")
set(_hyph_lists "")
foreach(_letter A B C D E F G H I J K L M N O P Q R S T U V W X Y Z)
  list(APPEND _hyph_lists "${VEXIL_HYPHEN_LISTS_DIR}/dict_${_letter}.txt")
endforeach()
add_custom_command(
  OUTPUT "${VEXIL_HYPHEN_LISTS_DIR}/dictionary_data.cpp" ${_hyph_lists}
  COMMAND ${CMAKE_COMMAND} -E make_directory "${VEXIL_HYPHEN_LISTS_DIR}"
  COMMAND hyphenator_make_dict "${VEXIL_HYPHEN_WORDS}" "${VEXIL_HYPHEN_PATTERNS}"
          "${VEXIL_HYPHEN_LISTS_DIR}"
  DEPENDS hyphenator_make_dict "${VEXIL_HYPHEN_WORDS}" "${VEXIL_HYPHEN_PATTERNS}"
  COMMENT "Hyphenating the US English word list"
  VERBATIM)
add_custom_target(hyphenator_lists DEPENDS "${VEXIL_HYPHEN_LISTS_DIR}/dictionary_data.cpp")

# The search over a list, without the lists: the library's and the tests'.
add_library(hyphenator_search STATIC ${srcs})
target_include_directories(hyphenator_search PUBLIC ${CMAKE_SOURCE_DIR})

add_library(hyphenator SHARED "${CMAKE_SOURCE_DIR}/hyphenator/hyphenator.cpp"
            "${VEXIL_HYPHEN_LISTS_DIR}/dictionary_data.cpp")
target_include_directories(hyphenator PRIVATE ${CMAKE_SOURCE_DIR})
target_link_libraries(hyphenator PRIVATE hyphenator_search)
set_target_properties(hyphenator PROPERTIES
  LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}"
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
set(_hyph_map "${CMAKE_SOURCE_DIR}/hyphenator/hyphenator.map")
target_link_options(hyphenator PRIVATE -Wl,--exclude-libs,ALL "-Wl,--version-script=${_hyph_map}")
# clang leaves the sanitizer run-time to the executable, so a sanitized
# library of clang's keeps those symbols open until it is loaded.
if(NOT (CMAKE_CXX_COMPILER_ID STREQUAL "Clang" AND VEXIL_SANITIZE))
  target_link_options(hyphenator PRIVATE -Wl,--no-undefined)
endif()
set_property(TARGET hyphenator APPEND PROPERTY LINK_DEPENDS "${_hyph_map}")

# The library depends on nothing below it and its users load it at run time,
# so the layer target brings nothing: its tests and fuzz target build
# without the rest of the tree.
set_property(TARGET ${target} PROPERTY INTERFACE_LINK_LIBRARIES "")
