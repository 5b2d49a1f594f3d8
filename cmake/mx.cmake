# Shared build rules for every component.
#
# A component folder holds its sources (any depth), `tests/` (GoogleTest, host
# build), `bench/` (Google Benchmark, host build) and `fuzz/` (libFuzzer, one
# target a file, fuzz build). Build rules that belong to one concern of a
# component (a generator, an extra library) live in a `<concern>.cmake`
# fragment in the concern's folder (a runtime component's at any depth); every
# fragment is included automatically, after the component's target exists,
# with `mx_target` naming it.
#
# Platform suffixes: `*_win.cpp` / `*_win.S` go only into the Windows build,
# `*_posix.cpp` only into the host build.

set(MX_ROOT ${CMAKE_SOURCE_DIR})
set(MX_GEN ${CMAKE_BINARY_DIR}/gen)
file(MAKE_DIRECTORY ${MX_GEN})

if(CMAKE_SYSTEM_NAME STREQUAL "Windows")
  set(MX_WINDOWS ON)
else()
  set(MX_WINDOWS OFF)
endif()

option(MX_FUZZ "build only the libFuzzer targets (clang)" OFF)
option(MX_SANITIZE "host build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MX_RUN_BENCH "register a short run of every benchmark as a test" OFF)

find_package(Python3 REQUIRED COMPONENTS Interpreter)

function(mx_sources out dir)
  file(GLOB_RECURSE all CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.S)
  list(FILTER all EXCLUDE REGEX "/(tests|tests_win|bench|fuzz)/")
  if(MX_WINDOWS)
    list(FILTER all EXCLUDE REGEX "_posix\\.(cpp|S)$")
  else()
    list(FILTER all EXCLUDE REGEX "_win\\.(cpp|S)$")
  endif()
  set(${out} ${all} PARENT_SCOPE)
endfunction()

# The `*.cmake` fragments beside `dir`'s CMakeLists.txt; with RECURSE also
# those of its concern folders, at any depth (not those of test folders).
function(mx_include_fragments dir)
  cmake_parse_arguments(A "RECURSE" "" "" ${ARGN})
  if(A_RECURSE)
    file(GLOB_RECURSE frags CONFIGURE_DEPENDS ${dir}/*.cmake)
    list(FILTER frags EXCLUDE REGEX "/(tests|tests_win|bench|fuzz)/")
  else()
    file(GLOB frags CONFIGURE_DEPENDS ${dir}/*.cmake)
  endif()
  foreach(f ${frags})
    include(${f})
  endforeach()
endfunction()

# Host tests, benchmarks and fuzz targets of a component whose library is `lib`.
function(mx_checks name dir lib)
  if(MX_WINDOWS)
    return()
  endif()
  if(MX_FUZZ)
    file(GLOB fuzzers CONFIGURE_DEPENDS ${dir}/fuzz/*.cpp)
    foreach(f ${fuzzers})
      get_filename_component(stem ${f} NAME_WE)
      set(exe ${name}_fuzz_${stem})
      add_executable(${exe} ${f})
      target_link_libraries(${exe} PRIVATE ${lib})
      target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
      set(corpus ${dir}/fuzz/${stem}.corpus)
      set(work ${CMAKE_CURRENT_BINARY_DIR}/${stem}.work)
      add_test(NAME ${name}.fuzz.${stem}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                ${MX_ROOT}/tools/run-fuzzer $<TARGET_FILE:${exe}> ${corpus} ${work})
      set_tests_properties(${name}.fuzz.${stem} PROPERTIES TIMEOUT 240)
    endforeach()
    return()
  endif()
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/tests/*.cpp)
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${lib} mx_standin_host GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_tests PRIVATE MX_SOURCE_DIR="${MX_ROOT}" MX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name}_tests TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT 120)
  endif()
  file(GLOB benches CONFIGURE_DEPENDS ${dir}/bench/*.cpp)
  if(benches)
    add_executable(${name}_bench ${benches})
    target_link_libraries(${name}_bench PRIVATE ${lib} mx_standin_host benchmark::benchmark_main)
    target_compile_definitions(${name}_bench PRIVATE MX_SOURCE_DIR="${MX_ROOT}" MX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    if(MX_RUN_BENCH)
      add_test(NAME ${name}.bench COMMAND ${name}_bench --benchmark_min_time=0.05)
      set_tests_properties(${name}.bench PROPERTIES TIMEOUT 300)
    endif()
  endif()
endfunction()

# A runtime component: code that goes into marlinox.dll and that the host build
# compiles as an ordinary static library for tests. In the Windows build it is
# an object library compiled with the DLL's flags (no C runtime).
function(mx_runtime_component name)
  cmake_parse_arguments(A "" "" "DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  mx_sources(src ${dir})
  set(mx_target mx_${name})
  if(NOT src)
    set(src ${MX_ROOT}/cmake/empty.cpp)
  endif()
  if(MX_WINDOWS)
    add_library(${mx_target} OBJECT ${src})
    mx_dll_code(${mx_target})
    set_property(GLOBAL APPEND PROPERTY MX_RUNTIME_OBJECTS ${mx_target})
  else()
    add_library(${mx_target} STATIC ${src})
  endif()
  target_include_directories(${mx_target} PUBLIC ${MX_ROOT} ${MX_GEN})
  foreach(d ${A_DEPENDS})
    target_link_libraries(${mx_target} PUBLIC mx_${d})
  endforeach()
  mx_include_fragments(${dir} RECURSE)
  mx_checks(${name} ${dir} ${mx_target})
endfunction()
