# Helpers that turn the layer table into targets.
include(${CMAKE_CURRENT_LIST_DIR}/gtest_suites.cmake)
#
# Every folder of the table becomes the library vexil_<name>. Its sources are
# the .cpp files below the folder, minus those of nested folders that are
# libraries of their own and minus main.cpp files. A folder with no sources
# yet is an INTERFACE library, so that every layer exists as a target.
# A library links every library of a lower rank; which of them it may
# actually include is enforced by the layering test.

set(VEXIL_ALL_LIBRARIES "" CACHE INTERNAL "")

function(_vexil_sources folder out)
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/${folder}/*.cpp")
  set(keep "")
  foreach(src IN LISTS srcs)
    file(RELATIVE_PATH rel "${CMAKE_SOURCE_DIR}" "${src}")
    get_filename_component(fname "${rel}" NAME)
    if(fname STREQUAL "main.cpp")
      continue()
    endif()
    set(owned_elsewhere FALSE)
    foreach(entry IN LISTS VEXIL_LAYERS)
      string(REPLACE "|" ";" parts "${entry}")
      list(GET parts 1 other)
      if(NOT other STREQUAL folder AND rel MATCHES "^${other}/" AND other MATCHES "^${folder}/")
        set(owned_elsewhere TRUE)
      endif()
    endforeach()
    if(NOT owned_elsewhere)
      list(APPEND keep "${src}")
    endif()
  endforeach()
  set(${out} "${keep}" PARENT_SCOPE)
endfunction()

# The sanitizer builds compile libraries in batches too (a batch of 8 costs
# about half as much as its sources one by one; with the precompiled standard
# headers below, batches of 16 no longer paid), so file-local names (helpers
# and constants in anonymous namespaces, macros, file-scope using-directives)
# must be unique within a library; shared ones belong in a header. The
# optimised build compiles file by file and so still checks that each source
# includes what it uses.
option(VEXIL_UNITY_LIBS "Compile each library's sources in batches" OFF)
set(VEXIL_UNITY_LIBS_BATCH 8 CACHE STRING "Sources per batch of a unity-built library")
# Sources of a batched library that still compile on their own, each with
# the reason it cannot share a batch.
set(VEXIL_UNITY_ALONE
    # Reads the registry, whose result codes (ERROR_MORE_DATA and others) are
    # declared again, with another type, by the kernel-streaming header that
    # the engine's neighbouring sources include.
    audio/engine/ks_log_level.cpp
    # Includes the system's file-control header, whose LOCK_WRITE macro
    # breaks the stream header's constant of that name in later sources.
    ui/dialogs/media/missing_file_handler.cpp)

# Precompiled standard-library headers for the batched libraries (the
# sanitizer builds): sampled library batches compiled 13 % faster with them
# under clang (ASan), 9-15 % under g++ (TSan). One
# header is compiled, by the object library vexil_lib_pch, and every library
# whose compile flags are the plain ones reuses it; a library with options,
# definitions or include folders of its own (Qt, pkg-config packages) compiles
# without, since the compiler would refuse a header made with other flags.
# Only standard headers go in: a project header forced into every source would
# hide an include a lower library may not make. The optimised build has none.
# The compiler cache caches compiles that use a precompiled header only with
# this sloppiness.
set(VEXIL_CCACHE_PCH_SLOPPINESS "pch_defines,time_macros,include_file_mtime,include_file_ctime")
option(VEXIL_LIB_PCH "Precompile the standard headers the libraries share" OFF)
# Compile options of the static libraries' own sources, after the
# configuration's. The ASan build gives -O0: most of a library batch's
# compile time there is the optimiser and code generation, and at -O0 a
# batch compiled in 40 % of the time while the tests took about a fifth more
# processor time. The shared platform libraries (the window layer runs hot in
# every window test), the plug-in modules and the TSan build keep the
# configuration's level.
set(VEXIL_LIB_COMPILE_OPTIONS "" CACHE STRING "Compile options of the static libraries' own sources")
set(VEXIL_LIB_PCH_HEADERS
    <algorithm> <array> <atomic> <cmath> <condition_variable> <cstddef> <cstdint> <cstdio>
    <cstdlib> <cstring> <filesystem> <functional> <limits> <map> <memory> <mutex> <new>
    <optional> <set> <span> <string> <string_view> <system_error> <thread> <unordered_map>
    <utility> <vector>)

function(_vexil_lib_pch libraries)
  set(users "")
  get_directory_property(plain_opts COMPILE_OPTIONS)
  list(APPEND plain_opts ${VEXIL_LIB_COMPILE_OPTIONS})
  foreach(lib IN LISTS libraries)
    get_target_property(type ${lib} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      continue()
    endif()
    get_target_property(opts ${lib} COMPILE_OPTIONS)
    get_target_property(defs ${lib} COMPILE_DEFINITIONS)
    get_target_property(dirs ${lib} INCLUDE_DIRECTORIES)
    get_target_property(links ${lib} LINK_LIBRARIES)
    list(REMOVE_ITEM links Threads::Threads)
    if(NOT "${opts}" STREQUAL "${plain_opts}" OR defs OR NOT "${dirs}" STREQUAL "${CMAKE_SOURCE_DIR}" OR
       "${links}" MATCHES "::|/")
      continue()
    endif()
    list(APPEND users ${lib})
  endforeach()
  if(NOT users)
    return()
  endif()
  set(donor vexil_lib_pch)
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/${donor}.cpp" CONTENT "// Compiles the precompiled header only.\n")
  add_library(${donor} OBJECT "${CMAKE_BINARY_DIR}/${donor}.cpp")
  target_include_directories(${donor} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${donor} PRIVATE Threads::Threads)
  target_compile_options(${donor} PRIVATE ${VEXIL_LIB_COMPILE_OPTIONS})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # No input time stamps in the header, so that one taken from the
    # compiler cache into a fresh clone is accepted.
    target_compile_options(${donor} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  target_precompile_headers(${donor} PRIVATE ${VEXIL_LIB_PCH_HEADERS})
  foreach(lib IN LISTS users)
    target_precompile_headers(${lib} REUSE_FROM ${donor})
  endforeach()
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_target_properties(${donor} ${users} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=${VEXIL_CCACHE_PCH_SLOPPINESS};${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

function(vexil_add_layers)
  foreach(src IN LISTS VEXIL_UNITY_ALONE)
    set_source_files_properties(${CMAKE_SOURCE_DIR}/${src} PROPERTIES
                                SKIP_UNITY_BUILD_INCLUSION ON)
  endforeach()
  set(lower "")
  set(prev_rank -1)
  set(same_rank "")
  set(all "")
  foreach(entry IN LISTS VEXIL_LAYERS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 folder)
    list(GET parts 2 rank)
    set(linkage STATIC)
    list(LENGTH parts nparts)
    if(nparts GREATER 3)
      list(GET parts 3 linkage)
    endif()
    if(NOT rank EQUAL prev_rank)
      list(APPEND lower ${same_rank})
      set(same_rank "")
      set(prev_rank ${rank})
    endif()
    set(target vexil_${name})
    _vexil_sources("${folder}" srcs)
    # A DELIVERABLE folder is a shared library that other modules link and the
    # program never does: its extra.cmake builds it from `srcs`, and the layer
    # target stays an interface that only brings the libraries below.
    set(layer_srcs "${srcs}")
    if(linkage STREQUAL "DELIVERABLE")
      set(layer_srcs "")
    endif()
    if(layer_srcs)
      add_library(${target} ${linkage} ${srcs})
      if(linkage STREQUAL "STATIC")
        target_compile_options(${target} PRIVATE ${VEXIL_LIB_COMPILE_OPTIONS})
      endif()
      if(VEXIL_UNITY_LIBS)
        set_target_properties(${target} PROPERTIES UNITY_BUILD ON
                              UNITY_BUILD_BATCH_SIZE ${VEXIL_UNITY_LIBS_BATCH})
      endif()
      target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR})
      target_link_libraries(${target} PUBLIC ${lower} Threads::Threads ${CMAKE_DL_LIBS})
      if(linkage STREQUAL "SHARED")
        # The library's calls to its own functions bind to them when it is
        # linked: the loader resolves a third fewer symbols when a process
        # starts, and the inline and template functions it also shares with
        # an executable stay its own, optimised, copies rather than those of
        # test sources compiled at -O0 (data, type information among it,
        # stays shared).
        target_link_options(${target} PRIVATE -Wl,-Bsymbolic-functions)
      endif()
      set(kind PUBLIC)
    else()
      add_library(${target} INTERFACE)
      target_include_directories(${target} INTERFACE ${CMAKE_SOURCE_DIR})
      target_link_libraries(${target} INTERFACE ${lower} Threads::Threads ${CMAKE_DL_LIBS})
    endif()
    if(EXISTS "${CMAKE_SOURCE_DIR}/${folder}/extra.cmake")
      include("${CMAKE_SOURCE_DIR}/${folder}/extra.cmake")
    endif()
    list(APPEND same_rank ${target})
    list(APPEND all ${target})
  endforeach()
  set(VEXIL_ALL_LIBRARIES "${all}" CACHE INTERNAL "")
  if(VEXIL_LIB_PCH)
    _vexil_lib_pch("${all}")
  endif()
endfunction()

# With VEXIL_STRESS_ONLY (the ThreadSanitizer configuration) a test
# executable holds only the sources that define *Stress* suites.
option(VEXIL_STRESS_ONLY "Build test executables from their stress-test sources only" OFF)

# Test sources repeat the heavy GoogleTest, GoogleMock and standard-library
# instantiations; compiled in batches (unity build) they cost about half as
# much. Helpers in a test file's anonymous namespace must therefore not share
# a name with another test file's.
option(VEXIL_UNITY_TESTS "Compile each test executable's sources in batches" OFF)
# At -O0 a batch of 16 costs about a fifth less than two of 8, and one of 32
# about a fifth less again than two of 16.
set(VEXIL_UNITY_TESTS_BATCH 32 CACHE STRING "Sources per batch of a unity-built test executable")
# A batch of 32 test sources takes up to 2.3 GB of memory to compile under the
# sanitizers (most take 1.0 to 2.0 GB), and Ninja runs two jobs more than the
# machine has cores: on many cores the test batches alone could fill the
# memory (the 14 largest together 22 GB). So test sources compile in a pool of
# one job per VEXIL_TEST_BATCH_MEMORY_MB of the machine's memory; the other
# compiles and the links take the remaining jobs.
set(VEXIL_TEST_BATCH_MEMORY_MB 3072 CACHE STRING "Memory set aside for each test batch compiled at once (MB)")
if(VEXIL_UNITY_TESTS AND CMAKE_GENERATOR MATCHES "Ninja")
  cmake_host_system_information(RESULT _vexil_memory_mb QUERY TOTAL_PHYSICAL_MEMORY)
  math(EXPR _vexil_test_jobs "${_vexil_memory_mb} / ${VEXIL_TEST_BATCH_MEMORY_MB}")
  if(_vexil_test_jobs LESS 1)
    set(_vexil_test_jobs 1)
  endif()
  set_property(GLOBAL APPEND PROPERTY JOB_POOLS vexil_test_batches=${_vexil_test_jobs})
  set(VEXIL_TEST_JOB_POOL vexil_test_batches)
endif()

# Extra compile options for the sources of test executables, benchmarks and
# fuzz targets (not the libraries they test). The sanitizer build compiles
# them at -O0: the code under test keeps its optimisation level, and the
# test sources, mostly macro-expanded assertions, compile in half the time.
set(VEXIL_TEST_COMPILE_OPTIONS "" CACHE STRING "Compile options of test, benchmark and fuzz sources")
# Link options of the test executables. The sanitizer build links them as
# position-dependent executables (-no-pie; their objects stay position
# independent): the loader then has no relative relocations of the
# executable to apply (about 800,000 in each window-test executable, each
# dirtying a page of its data), which took a tenth of the start of each of
# the 1,800 test processes.
set(VEXIL_TEST_LINK_OPTIONS "" CACHE STRING "Link options of the test executables")

# Precompiled headers for the test executables (the ASan build): the
# standard library, GoogleTest and GoogleMock headers that nearly every test
# source includes, and for the executables that drive Qt also the Qt headers
# the window tests use. One header is compiled per kind, by a small object
# library, and every test executable of that kind reuses it: the flags that
# decide whether the compiler accepts it (position-independent code, the
# sanitizers, the optimisation level) are the same for all of them, and the
# compiler warns (-Winvalid-pch, which CMake adds) when one is not. Like the
# batches, the forced include hides a standard header a test source forgot;
# the optimised build has no precompiled headers and so still finds that.
# ccache caches these compiles only with the sloppiness set above.
option(VEXIL_TEST_PCH "Precompile the headers the test executables share" OFF)
set(VEXIL_TEST_PCH_HEADERS
    <algorithm> <chrono> <cstdint> <filesystem> <fstream> <functional> <map> <memory>
    <set> <string> <thread> <utility> <vector> <gmock/gmock.h> <gtest/gtest.h>)
set(VEXIL_TEST_PCH_QT_HEADERS
    <QApplication> <QComboBox> <QImage> <QMenu> <QMessageBox> <QPushButton> <QTest> <QWidget>)

# The object library vexil_test_pch_<kind> that compiles the shared header.
function(_vexil_test_pch_donor kind)
  set(donor vexil_test_pch_${kind})
  file(CONFIGURE OUTPUT "${CMAKE_BINARY_DIR}/${donor}.cpp" CONTENT "// Compiles the precompiled header only.\n")
  add_library(${donor} OBJECT "${CMAKE_BINARY_DIR}/${donor}.cpp")
  target_include_directories(${donor} PRIVATE ${CMAKE_SOURCE_DIR})
  target_link_libraries(${donor} PRIVATE ${ARGN})
  target_compile_options(${donor} PRIVATE ${VEXIL_TEST_COMPILE_OPTIONS})
  set(headers ${VEXIL_TEST_PCH_HEADERS})
  if(kind STREQUAL "qt")
    list(APPEND headers ${VEXIL_TEST_PCH_QT_HEADERS})
    target_compile_definitions(${donor} PRIVATE QT_NO_SIGNALS_SLOTS_KEYWORDS)
  else()
    # An executable compiles as -fPIE, an object library as -fPIC; the
    # compiler refuses a header precompiled with the other one.
    set_target_properties(${donor} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
    target_compile_options(${donor} PRIVATE -fPIE)
  endif()
  # clang records the times of a header's inputs in it and refuses it when
  # they differ; a header taken from the compiler cache into a fresh clone
  # would be refused, so it records none.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${donor} PRIVATE "SHELL:-Xclang -fno-pch-timestamp")
  endif()
  target_precompile_headers(${donor} PRIVATE ${headers})
endfunction()

function(_vexil_test_pch exes)
  set(pch_targets "")
  foreach(exe IN LISTS exes)
    get_target_property(libs ${exe} LINK_LIBRARIES)
    set(kind gtest)
    if("Qt6::Widgets" IN_LIST libs AND "Qt6::Test" IN_LIST libs)
      set(kind qt)
    elseif(libs MATCHES "Qt6::")
      # Qt's flags without its test library: neither header fits.
      continue()
    endif()
    # Without any of Qt's keywords the Qt headers differ, and the compiler
    # refuses the shared header.
    get_target_property(defs ${exe} COMPILE_DEFINITIONS)
    if("QT_NO_KEYWORDS" IN_LIST defs)
      continue()
    endif()
    if(NOT TARGET vexil_test_pch_${kind})
      if(kind STREQUAL "qt")
        _vexil_test_pch_donor(qt GTest::gtest GTest::gmock Qt6::Widgets Qt6::Test)
      else()
        _vexil_test_pch_donor(gtest GTest::gtest GTest::gmock)
      endif()
      list(APPEND pch_targets vexil_test_pch_${kind})
    endif()
    target_precompile_headers(${exe} REUSE_FROM vexil_test_pch_${kind})
    if(kind STREQUAL "qt")
      # Qt's headers now come before every source's own, so its `slots` and
      # `signals` macros would rename members of that name in the fakes and
      # records. Nothing here has Qt signals or slots of its own (no moc);
      # `emit` stays, as the tests use it.
      target_compile_definitions(${exe} PRIVATE QT_NO_SIGNALS_SLOTS_KEYWORDS)
    endif()
    list(APPEND pch_targets ${exe})
  endforeach()
  if(CMAKE_CXX_COMPILER_LAUNCHER MATCHES "ccache")
    set_target_properties(${pch_targets} PROPERTIES CXX_COMPILER_LAUNCHER
      "${CMAKE_COMMAND};-E;env;CCACHE_SLOPPINESS=${VEXIL_CCACHE_PCH_SLOPPINESS};${CMAKE_CXX_COMPILER_LAUNCHER}")
  endif()
endfunction()

# Seconds a single test may run before ctest stops it as failed, so that a
# hang costs minutes rather than the whole run. The sanitizer builds are the
# slowest; no test comes near this in any of them.
set(VEXIL_TEST_TIMEOUT 300)

# tests/<folder>/*.cpp becomes one executable vexil_<name>_tests, linked with
# its library, tests/support and GoogleTest. A folder may add targets of its
# own (test plug-ins, helper libraries) in tests/<folder>/extra.cmake.
function(vexil_add_tests)
  file(GLOB_RECURSE support_srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/support/*.cpp")
  # Every test process gets a configuration folder of its own; linked as an
  # object so that the static library cannot drop it.
  set(home_src "${CMAKE_SOURCE_DIR}/tests/support/process_config_folder.cpp")
  list(REMOVE_ITEM support_srcs "${home_src}")
  # Test plug-ins are shared libraries of their own (see the folder that
  # builds them), never part of the support library.
  list(FILTER support_srcs EXCLUDE REGEX "/tests/support/plugins/")
  add_library(vexil_test_home OBJECT "${home_src}")
  target_include_directories(vexil_test_home PRIVATE ${CMAKE_SOURCE_DIR})
  if(support_srcs)
    add_library(vexil_test_support STATIC ${support_srcs})
    target_link_libraries(vexil_test_support PUBLIC ${VEXIL_ALL_LIBRARIES} GTest::gtest GTest::gmock)
  else()
    # Header-only fakes: a test executable links only its own library and
    # those below it, so that building one test never builds the others.
    add_library(vexil_test_support INTERFACE)
    target_link_libraries(vexil_test_support INTERFACE GTest::gtest GTest::gmock)
  endif()
  set(test_exes "")
  foreach(entry IN LISTS VEXIL_LAYERS)
    string(REPLACE "|" ";" parts "${entry}")
    list(GET parts 0 name)
    list(GET parts 1 folder)
    file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/${folder}/*.cpp")
    if(VEXIL_STRESS_ONLY)
      # Only the sources that hold stress suites (the ThreadSanitizer run).
      set(stress_srcs "")
      foreach(src IN LISTS srcs)
        file(STRINGS "${src}" hits REGEX "^(TEST|TEST_F|TEST_P)\\([A-Za-z0-9_]*Stress")
        if(hits)
          list(APPEND stress_srcs "${src}")
        endif()
      endforeach()
      set(srcs ${stress_srcs})
    endif()
    if(NOT srcs)
      continue()
    endif()
    set(exe vexil_${name}_tests)
    add_executable(${exe} ${srcs})
    target_link_libraries(${exe} PRIVATE vexil_${name} vexil_test_support vexil_test_home
                          GTest::gtest_main GTest::gmock)
    target_include_directories(${exe} PRIVATE ${CMAKE_SOURCE_DIR})
    target_compile_options(${exe} PRIVATE ${VEXIL_TEST_COMPILE_OPTIONS})
    target_link_options(${exe} PRIVATE ${VEXIL_TEST_LINK_OPTIONS})
    if(VEXIL_UNITY_TESTS)
      set_target_properties(${exe} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VEXIL_UNITY_TESTS_BATCH})
      if(VEXIL_TEST_JOB_POOL)
        set_target_properties(${exe} PROPERTIES JOB_POOL_COMPILE ${VEXIL_TEST_JOB_POOL})
      endif()
    endif()
    # A folder's extra.cmake may add test properties in extra_test_properties.
    set(extra_test_properties "")
    if(EXISTS "${CMAKE_SOURCE_DIR}/tests/${folder}/extra.cmake")
      include("${CMAKE_SOURCE_DIR}/tests/${folder}/extra.cmake")
    endif()
    list(APPEND test_exes ${exe})
    # Tests get a folder for their temporary files (each process also gets a
    # configuration folder of its own, see tests/support); the display-less
    # Qt platform is chosen by the UI test fixture itself and by the test
    # command.
    vexil_gtest_suites(${exe} ${name}
      PROPERTIES LABELS "${name}"
                 TIMEOUT ${VEXIL_TEST_TIMEOUT}
                 ENVIRONMENT "VEXIL_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp"
                 ${extra_test_properties})
  endforeach()
  if(VEXIL_TEST_PCH AND test_exes)
    _vexil_test_pch("${test_exes}")
  endif()
endfunction()

# bench/*.cpp: one Google Benchmark executable each, bench_<stem>. A benchmark
# that needs more (a system library) says so in bench/<stem>.cmake, which sees
# the executable's name in `bench`; `bench_alone` is true when that executable
# holds this benchmark only (a benchmark that links less than the program's
# tree replaces the link line only then).
#
# The sanitizer build runs no benchmark, it only keeps them compiling and
# linking: there every bench/*.cpp goes into one executable, vexil_benchmarks,
# since each separate one linked the static libraries whole (tens of
# gigabytes, a tenth of that build's time). Names at namespace scope of a
# benchmark source must therefore be file-local (an anonymous namespace) or
# defined once, in a header or in bench/helpers; the program's main is
# bench/helpers/all_benchmarks_main.cpp.
option(VEXIL_BENCH_ONE_EXECUTABLE "Link every benchmark into the one executable vexil_benchmarks" OFF)
# That executable's sources compile in batches (unity build), as the test
# sources do: a batch of 32 costs about a quarter of its sources one by one
# and a quarter to a third less than two batches of 16. So file-local names
# must also be unique among all benchmark sources, not only within a batch:
# two that keep a constant or helper of the same name in their anonymous
# namespaces no longer compile together. The separate benchmark executables
# compile file by file and so still check each source's includes.
set(VEXIL_BENCH_BATCH 32 CACHE STRING "Sources per batch of vexil_benchmarks (0: one by one)")
# Benchmark sources that still compile on their own, each with the reason it
# cannot share a batch.
set(VEXIL_BENCH_ALONE
    # Registers BM_RenderWindow, as automation_render.cpp does: the benchmark
    # is listed and filtered by its function's name, so neither can be renamed.
    bench/envelope_decimation.cpp
    # Include <fcntl.h>, whose LOCK_WRITE macro breaks the stream header's
    # constant of that name in later sources that include it first.
    bench/asio_jack_engine.cpp
    bench/aud_event_read.cpp
    bench/file_ref_memory.cpp
    bench/wave_picture_build.cpp
    # Includes the encoder's public header, which declares the progress-bar
    # messages (PBM_SETPOS) that the window layer's controls header declares too.
    bench/realaudio_encode.cpp)

function(vexil_add_benchmarks)
  file(GLOB srcs CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/bench/*.cpp")
  # Replaces the global operator new: linked where bench/heap_count.h is included.
  set(heap_count "${CMAKE_SOURCE_DIR}/bench/helpers/heap_count.cpp")
  if(VEXIL_BENCH_ONE_EXECUTABLE)
    set(bench vexil_benchmarks)
    set(bench_alone FALSE)
    add_executable(${bench} ${srcs} "${CMAKE_SOURCE_DIR}/bench/helpers/all_benchmarks_main.cpp"
                   "${heap_count}")
    target_compile_definitions(${bench} PRIVATE VEXIL_BENCH_ONE_EXECUTABLE)
    if(VEXIL_BENCH_BATCH GREATER 1)
      set_target_properties(${bench} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VEXIL_BENCH_BATCH})
      foreach(src IN LISTS VEXIL_BENCH_ALONE)
        set_source_files_properties(${CMAKE_SOURCE_DIR}/${src} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endforeach()
      # A source that includes Qt would otherwise rename every later source's
      # `slots` (the event slots the readers fill) through Qt's keyword macro.
      # No benchmark declares Qt signals or slots of its own (no moc).
      target_compile_definitions(${bench} PRIVATE QT_NO_SIGNALS_SLOTS_KEYWORDS)
      if(VEXIL_TEST_JOB_POOL)
        set_target_properties(${bench} PROPERTIES JOB_POOL_COMPILE ${VEXIL_TEST_JOB_POOL})
      endif()
    endif()
    target_compile_options(${bench} PRIVATE ${VEXIL_TEST_COMPILE_OPTIONS})
    target_include_directories(${bench} PRIVATE ${CMAKE_SOURCE_DIR})
    target_link_libraries(${bench} PRIVATE ${VEXIL_ALL_LIBRARIES} benchmark::benchmark)
    foreach(src IN LISTS srcs)
      get_filename_component(stem "${src}" NAME_WE)
      if(EXISTS "${CMAKE_SOURCE_DIR}/bench/${stem}.cmake")
        include("${CMAKE_SOURCE_DIR}/bench/${stem}.cmake")
      endif()
    endforeach()
    # Every test run starts the executable under the sanitizers and lists
    # the benchmarks without running one, so that the start-up of all the
    # sources together (their static initialisers, the registrations) is
    # checked, not only that they link.
    if(VEXIL_BUILD_TESTS)
      add_test(NAME Bench.EveryBenchmarkRegistersInOneExecutable
               COMMAND ${bench} --benchmark_list_tests)
      set_tests_properties(Bench.EveryBenchmarkRegistersInOneExecutable PROPERTIES
        TIMEOUT ${VEXIL_TEST_TIMEOUT})
      # One short run of a benchmark that counts heap allocations and whose
      # objects are made with `new (std::nothrow)`: the sanitizers check that
      # the counting operator new and delete pair with every form the program
      # allocates through.
      add_test(NAME Bench.HeapCountingBenchmarkRunsUnderSanitizers
               COMMAND ${bench} "--benchmark_filter=^BM_GainsOf64Inputs$"
                       --benchmark_min_time=0.01)
      set_tests_properties(Bench.HeapCountingBenchmarkRunsUnderSanitizers PROPERTIES
        TIMEOUT ${VEXIL_TEST_TIMEOUT}
        FAIL_REGULAR_EXPRESSION "Failed to match any benchmarks;ERROR OCCURRED")
    endif()
    return()
  endif()
  set(bench_alone TRUE)
  foreach(src IN LISTS srcs)
    get_filename_component(stem "${src}" NAME_WE)
    add_executable(bench_${stem} ${src})
    file(STRINGS "${src}" counts_heap REGEX "#include \"bench/heap_count\\.h\"")
    if(counts_heap)
      target_sources(bench_${stem} PRIVATE "${heap_count}")
    endif()
    target_compile_options(bench_${stem} PRIVATE ${VEXIL_TEST_COMPILE_OPTIONS})
    target_link_libraries(bench_${stem} PRIVATE ${VEXIL_ALL_LIBRARIES} benchmark::benchmark_main)
    if(EXISTS "${CMAKE_SOURCE_DIR}/bench/${stem}.cmake")
      set(bench bench_${stem})
      include("${CMAKE_SOURCE_DIR}/bench/${stem}.cmake")
    endif()
  endforeach()
endfunction()

# Each static library's code goes into one module of a process only.
include(${CMAKE_CURRENT_LIST_DIR}/link_check.cmake)
