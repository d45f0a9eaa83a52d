# Fuzz targets: every tests/fuzz/<name>_fuzz.cpp defines only
# LLVMFuzzerTestOneInput and becomes the executable fuzz_<name>.
#
# Normal builds (g++ or clang, any sanitizer setting) link each target with a
# small replay driver, and CTest replays the checked-in corpus
# tests/fuzz/corpus/<name>/ through it as the test Fuzz.<name>: a regression
# run of seconds that every finding kept in a corpus stays fixed.
#
# With VEXIL_FUZZ=ON (the "fuzz" preset, clang) the targets link with
# libFuzzer instead, for runs by hand through tools/fuzz.sh.
option(VEXIL_FUZZ "Link the fuzz targets with libFuzzer (clang) instead of the replay driver" OFF)

if(VEXIL_FUZZ OR VEXIL_BUILD_TESTS)
  file(GLOB _vexil_fuzz_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp")
  if(NOT VEXIL_FUZZ)
    add_library(vexil_fuzz_replay OBJECT "${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp")
  endif()
  foreach(_src IN LISTS _vexil_fuzz_sources)
    get_filename_component(_stem "${_src}" NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" _name "${_stem}")
    add_executable(fuzz_${_name} "${_src}")
    target_include_directories(fuzz_${_name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(fuzz_${_name} PRIVATE ${VEXIL_TEST_COMPILE_OPTIONS})
    target_link_libraries(fuzz_${_name} PRIVATE ${VEXIL_ALL_LIBRARIES})
    if(VEXIL_FUZZ)
      target_link_options(fuzz_${_name} PRIVATE -fsanitize=fuzzer)
    else()
      target_link_libraries(fuzz_${_name} PRIVATE vexil_fuzz_replay)
      add_test(NAME Fuzz.${_name}
               COMMAND fuzz_${_name} "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${_name}")
      # Each target gets a home of its own: several write the same settings
      # files, and the replays run in parallel.
      set_tests_properties(Fuzz.${_name} PROPERTIES LABELS fuzz TIMEOUT 300
        ENVIRONMENT "VEXIL_HOME=${CMAKE_BINARY_DIR}/test-tmp/fuzz-home/${_name}")
    endif()
  endforeach()
endif()

# The seed corpus writer, built only when asked for (see make_corpus.cpp).
if(VEXIL_BUILD_TESTS AND NOT VEXIL_FUZZ)
  add_executable(fuzz_make_corpus EXCLUDE_FROM_ALL "${CMAKE_SOURCE_DIR}/tests/fuzz/make_corpus.cpp")
  target_include_directories(fuzz_make_corpus PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(fuzz_make_corpus PRIVATE ${VEXIL_ALL_LIBRARIES})
endif()
