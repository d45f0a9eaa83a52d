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
# The sanitizer build only replays the corpora: there every target goes into
# the one executable fuzz_replay (each target's entry point renamed
# vexil_fuzz_<name>), which `fuzz_replay <name> <inputs>...` runs, since one
# executable each linked its static libraries whole. Names at namespace scope
# of a target's source must then be file-local or defined once.
option(VEXIL_FUZZ_ONE_EXECUTABLE "Replay every fuzz target through the one executable fuzz_replay" OFF)
# fuzz_replay's targets compile in batches, each target included with its
# entry point renamed by a macro around it; their file-local names must
# therefore be unique among all targets.
set(VEXIL_FUZZ_BATCH 32 CACHE STRING "Targets per batch of fuzz_replay (0: one by one)")
# Targets that still compile on their own, each with the reason.
set(VEXIL_FUZZ_ALONE
    # Include the kernel-streaming header, whose result codes (ERROR_MORE_DATA
    # and others) the registry header declares again with another type.
    tests/fuzz/ks_pin_answers_fuzz.cpp
    tests/fuzz/ks_topology_answers_fuzz.cpp)

# A target links only the libraries whose headers it includes (directly, or
# through the test headers it includes); each library brings those below it.
# So a target over a low reader builds without the window layers above, and
# a fuzzing run can start before the whole tree is compiled.
function(_vexil_fuzz_libraries source out)
  set(pending "${source}")
  set(seen "")
  set(libs "")
  while(pending)
    list(POP_FRONT pending file)
    if(file IN_LIST seen OR NOT EXISTS "${CMAKE_SOURCE_DIR}/${file}")
      continue()
    endif()
    list(APPEND seen "${file}")
    file(STRINGS "${CMAKE_SOURCE_DIR}/${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      if(NOT line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        continue()
      endif()
      set(inc "${CMAKE_MATCH_1}")
      if(inc MATCHES "^tests/")
        list(APPEND pending "${inc}")
        continue()
      endif()
      # The library whose folder is the longest prefix of the header's path.
      set(best "")
      set(best_len 0)
      foreach(entry IN LISTS VEXIL_LAYERS)
        string(REPLACE "|" ";" parts "${entry}")
        list(GET parts 0 name)
        list(GET parts 1 folder)
        string(LENGTH "${folder}" len)
        if(inc MATCHES "^${folder}/" AND len GREATER best_len)
          set(best "vexil_${name}")
          set(best_len ${len})
        endif()
      endforeach()
      if(best)
        list(APPEND libs "${best}")
      endif()
    endforeach()
  endwhile()
  list(REMOVE_DUPLICATES libs)
  set(${out} "${libs}" PARENT_SCOPE)
endfunction()

if(VEXIL_FUZZ OR VEXIL_BUILD_TESTS)
  file(GLOB _vexil_fuzz_sources CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/fuzz/*_fuzz.cpp")
  if(NOT VEXIL_FUZZ AND VEXIL_FUZZ_ONE_EXECUTABLE)
    set(_vexil_fuzz_all_libs "")
    set(_vexil_fuzz_decls "")
    set(_vexil_fuzz_rows "")
    set(_vexil_fuzz_batched "")
    foreach(_src IN LISTS _vexil_fuzz_sources)
      get_filename_component(_stem "${_src}" NAME_WE)
      string(REGEX REPLACE "_fuzz$" "" _name "${_stem}")
      file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${_src}")
      if(VEXIL_FUZZ_BATCH GREATER 1 AND NOT _rel IN_LIST VEXIL_FUZZ_ALONE)
        # Compiled through its batch only.
        set_source_files_properties("${_src}" PROPERTIES HEADER_FILE_ONLY ON)
        list(APPEND _vexil_fuzz_batched "${_src}")
      else()
        set_source_files_properties("${_src}" PROPERTIES
          COMPILE_DEFINITIONS "LLVMFuzzerTestOneInput=vexil_fuzz_${_name}")
      endif()
      string(APPEND _vexil_fuzz_decls
        "extern \"C\" int vexil_fuzz_${_name}(const std::uint8_t* data, std::size_t size);\n")
      string(APPEND _vexil_fuzz_rows "    {\"${_name}\", vexil_fuzz_${_name}},\n")
      _vexil_fuzz_libraries("${_rel}" _libs)
      list(APPEND _vexil_fuzz_all_libs ${_libs})
    endforeach()
    # Each batch includes its targets one after another, the entry point
    # renamed around each.
    set(_vexil_fuzz_batches "")
    list(LENGTH _vexil_fuzz_batched _count)
    set(_begin 0)
    while(_begin LESS _count)
      list(SUBLIST _vexil_fuzz_batched ${_begin} ${VEXIL_FUZZ_BATCH} _chunk)
      set(_content "")
      foreach(_src IN LISTS _chunk)
        get_filename_component(_stem "${_src}" NAME_WE)
        string(REGEX REPLACE "_fuzz$" "" _name "${_stem}")
        string(APPEND _content "#define LLVMFuzzerTestOneInput vexil_fuzz_${_name}\n"
               "#include \"${_src}\"\n#undef LLVMFuzzerTestOneInput\n")
      endforeach()
      list(LENGTH _vexil_fuzz_batches _n)
      set(_batch_file "${CMAKE_BINARY_DIR}/fuzz_replay_batch_${_n}.cpp")
      file(CONFIGURE OUTPUT "${_batch_file}" CONTENT "${_content}" @ONLY)
      list(APPEND _vexil_fuzz_batches "${_batch_file}")
      math(EXPR _begin "${_begin} + ${VEXIL_FUZZ_BATCH}")
    endwhile()
    list(REMOVE_DUPLICATES _vexil_fuzz_all_libs)
    list(LENGTH _vexil_fuzz_sources _vexil_fuzz_count)
    set(_vexil_fuzz_table "${CMAKE_BINARY_DIR}/fuzz_replay_targets.cpp")
    file(CONFIGURE OUTPUT "${_vexil_fuzz_table}" CONTENT
"// Written by cmake/fuzz.cmake: the targets of fuzz_replay.
#include \"tests/fuzz/replay_targets.h\"

${_vexil_fuzz_decls}
namespace fuzz_replay {

const Target kTargets[] = {
${_vexil_fuzz_rows}};
const std::size_t kTargetCount = ${_vexil_fuzz_count};

}  // namespace fuzz_replay
" @ONLY)
    add_executable(fuzz_replay ${_vexil_fuzz_sources} ${_vexil_fuzz_batches}
                   "${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp" "${_vexil_fuzz_table}")
    if(VEXIL_TEST_JOB_POOL)
      set_target_properties(fuzz_replay PROPERTIES JOB_POOL_COMPILE ${VEXIL_TEST_JOB_POOL})
    endif()
    target_compile_definitions(fuzz_replay PRIVATE VEXIL_FUZZ_REPLAY_TARGETS)
    target_include_directories(fuzz_replay PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(fuzz_replay PRIVATE ${VEXIL_TEST_COMPILE_OPTIONS})
    target_link_libraries(fuzz_replay PRIVATE ${_vexil_fuzz_all_libs})
    foreach(_src IN LISTS _vexil_fuzz_sources)
      get_filename_component(_stem "${_src}" NAME_WE)
      string(REGEX REPLACE "_fuzz$" "" _name "${_stem}")
      add_test(NAME Fuzz.${_name}
               COMMAND fuzz_replay ${_name} "${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${_name}")
      set_tests_properties(Fuzz.${_name} PROPERTIES LABELS fuzz TIMEOUT 300
        ENVIRONMENT "VEXIL_HOME=${CMAKE_BINARY_DIR}/test-tmp/fuzz-home/${_name}")
    endforeach()
    set(_vexil_fuzz_sources "")
  elseif(NOT VEXIL_FUZZ)
    add_library(vexil_fuzz_replay OBJECT "${CMAKE_SOURCE_DIR}/tests/fuzz/replay_main.cpp")
  endif()
  foreach(_src IN LISTS _vexil_fuzz_sources)
    get_filename_component(_stem "${_src}" NAME_WE)
    string(REGEX REPLACE "_fuzz$" "" _name "${_stem}")
    add_executable(fuzz_${_name} "${_src}")
    target_include_directories(fuzz_${_name} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(fuzz_${_name} PRIVATE ${VEXIL_TEST_COMPILE_OPTIONS})
    file(RELATIVE_PATH _rel "${CMAKE_SOURCE_DIR}" "${_src}")
    _vexil_fuzz_libraries("${_rel}" _libs)
    target_link_libraries(fuzz_${_name} PRIVATE ${_libs})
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
