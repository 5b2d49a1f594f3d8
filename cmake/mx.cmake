# Shared build rules for every component.
#
# A component folder holds its sources (any depth) and, beside any of its
# folders, `tests/` (GoogleTest, host build), `bench/` (Google Benchmark, host
# build), `fuzz/` (libFuzzer, one target a file, fuzz build) and `tests_win/`
# (GoogleTest under Wine). A subfolder with a CMakeLists.txt of its own is a
# component of its own. Build rules that belong to one concern of a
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

# The files under `dir` that match the GLOBS, at any depth, with their paths
# relative to `dir` in `<out>_rel`. A folder with a CMakeLists.txt of its own
# is another component, and its files are left out.
function(mx_component_files out dir)
  set(globs)
  foreach(g ${ARGN})
    list(APPEND globs ${dir}/${g})
  endforeach()
  file(GLOB_RECURSE files CONFIGURE_DEPENDS ${globs})
  file(GLOB_RECURSE nested CONFIGURE_DEPENDS ${dir}/*/CMakeLists.txt)
  set(roots)
  foreach(n ${nested})
    get_filename_component(root ${n} DIRECTORY)
    list(APPEND roots ${root}/)
  endforeach()
  set(kept)
  set(kept_rel)
  foreach(f ${files})
    set(inside OFF)
    foreach(root ${roots})
      string(FIND ${f} ${root} at)
      if(at EQUAL 0)
        set(inside ON)
      endif()
    endforeach()
    if(NOT inside)
      file(RELATIVE_PATH rel ${dir} ${f})
      list(APPEND kept ${f})
      list(APPEND kept_rel ${rel})
    endif()
  endforeach()
  set(${out} ${kept} PARENT_SCOPE)
  set(${out}_rel ${kept_rel} PARENT_SCOPE)
endfunction()

# Of `files` (paths relative to `dir`), those directly inside a folder named
# `folder` at any depth, as absolute paths.
function(mx_files_in_folder out dir folder)
  set(found)
  foreach(rel ${ARGN})
    if(rel MATCHES "(^|/)${folder}/[^/]+$")
      list(APPEND found ${dir}/${rel})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The sources of the component at `dir`: its code at any depth, without its
# test folders (`tests/`, `tests_win/`, `bench/`, `fuzz/`, wherever they lie),
# and only the files of this platform.
function(mx_sources out dir)
  mx_component_files(all ${dir} *.cpp *.S)
  set(src)
  foreach(rel ${all_rel})
    if(rel MATCHES "(^|/)(tests|tests_[a-z]+|bench|bench_[a-z]+|fuzz)/")
      continue()
    endif()
    if(MX_WINDOWS AND rel MATCHES "_posix\\.(cpp|S)$")
      continue()
    endif()
    if(NOT MX_WINDOWS AND rel MATCHES "_win\\.(cpp|S)$")
      continue()
    endif()
    list(APPEND src ${dir}/${rel})
  endforeach()
  set(${out} ${src} PARENT_SCOPE)
endfunction()

# The `*.cmake` fragments beside `dir`'s CMakeLists.txt; with RECURSE also
# those of its concern folders, at any depth (not those of test folders).
function(mx_include_fragments dir)
  cmake_parse_arguments(A "RECURSE" "" "" ${ARGN})
  if(A_RECURSE)
    mx_component_files(all ${dir} *.cmake)
    set(frags)
    foreach(rel ${all_rel})
      if(NOT rel MATCHES "(^|/)(tests|tests_[a-z]+|bench|bench_[a-z]+|fuzz)/")
        list(APPEND frags ${dir}/${rel})
      endif()
    endforeach()
  else()
    file(GLOB frags CONFIGURE_DEPENDS ${dir}/*.cmake)
  endif()
  foreach(f ${frags})
    include(${f})
  endforeach()
endfunction()

# Besides each of its tests alone (a process each, as gtest_discover_tests
# registers them), a GoogleTest program runs whole, once, its tests shuffled
# (tools/run-shuffled: the seed is printed, MX_SHUFFLE_SEED replays it), so
# what one test leaves in the process reaches the others. `name` is the
# test's, the PROPERTIES its further test properties.
function(mx_shuffled_run name target)
  cmake_parse_arguments(A "" "" "PROPERTIES" ${ARGN})
  add_test(NAME ${name} COMMAND ${MX_ROOT}/tools/run-shuffled $<TARGET_FILE:${target}>)
  # A long test: started early, so that it does not end the run alone.
  set_tests_properties(${name} PROPERTIES TIMEOUT 900 COST 1000 ${A_PROPERTIES})
endfunction()

# Host tests, benchmarks and fuzz targets of a component whose library is
# `lib`: the files directly inside its `tests/`, `bench/` and `fuzz/` folders,
# wherever those lie in the component (a room's own tests folder counts as
# much as the component's). Subfolders of those folders hold helper programs
# that a fragment builds.
function(mx_checks name dir lib)
  if(MX_WINDOWS)
    return()
  endif()
  mx_component_files(all ${dir} *.cpp)
  if(MX_FUZZ)
    mx_files_in_folder(fuzzers ${dir} fuzz ${all_rel})
    foreach(f ${fuzzers})
      get_filename_component(stem ${f} NAME_WE)
      get_filename_component(fuzz_dir ${f} DIRECTORY)
      set(exe ${name}_fuzz_${stem})
      add_executable(${exe} ${f})
      target_link_libraries(${exe} PRIVATE ${lib})
      target_compile_options(${exe} PRIVATE -fsanitize=fuzzer)
      target_link_options(${exe} PRIVATE -fsanitize=fuzzer)
      set(corpus ${fuzz_dir}/${stem}.corpus)
      set(work ${CMAKE_CURRENT_BINARY_DIR}/${stem}.work)
      add_test(NAME ${name}.fuzz.${stem}
        COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=1
                ${MX_ROOT}/tools/run-fuzzer $<TARGET_FILE:${exe}> ${corpus} ${work})
      set_tests_properties(${name}.fuzz.${stem} PROPERTIES TIMEOUT 240)
    endforeach()
    return()
  endif()
  mx_files_in_folder(tests ${dir} tests ${all_rel})
  if(tests)
    add_executable(${name}_tests ${tests})
    target_link_libraries(${name}_tests PRIVATE ${lib} mx_standin_host GTest::gtest_main GTest::gmock)
    target_compile_definitions(${name}_tests PRIVATE MX_SOURCE_DIR="${MX_ROOT}" MX_BINARY_DIR="${CMAKE_BINARY_DIR}")
    gtest_discover_tests(${name}_tests TEST_PREFIX "${name}." DISCOVERY_MODE PRE_TEST
      PROPERTIES TIMEOUT 120)
    mx_shuffled_run(${name}.all_tests_shuffled_in_one_process ${name}_tests)
  endif()
  mx_files_in_folder(benches ${dir} bench ${all_rel})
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

# A test or benchmark outside the folders that mx_checks reads would be
# compiled into the runtime, or silently skipped; the configure stops instead.
# (Tests under `tests_win/` are Wine programs, and those under another
# `tests_<kind>/` or `bench_<kind>/` programs of their own, that fragments build.)
function(mx_refuse_misplaced_checks dir)
  mx_component_files(all ${dir} *.cpp)
  foreach(rel ${all_rel})
    if(rel MATCHES "_test\\.cpp$" AND NOT rel MATCHES "(^|/)tests/[^/]+$" AND NOT rel MATCHES "(^|/)tests_[a-z]+/")
      message(FATAL_ERROR "${dir}/${rel}: a test outside a tests/ folder is never run; "
                          "put it directly into a tests/ folder")
    endif()
    if(rel MATCHES "_bench\\.cpp$" AND NOT rel MATCHES "(^|/)bench/[^/]+$" AND NOT rel MATCHES "(^|/)bench_[a-z]+/")
      message(FATAL_ERROR "${dir}/${rel}: a benchmark outside a bench/ folder is never run; "
                          "put it directly into a bench/ folder")
    endif()
  endforeach()
endfunction()

# The headers, sources and assembly of the component at `dir`, one a line
# with paths relative to the tree, into `list_file` for the include checks;
# `out` gets their absolute paths (the checks' dependencies) and `out_self`
# the component's folder relative to the tree.
function(mx_component_file_list out list_file dir)
  mx_component_files(files ${dir} *.h *.cpp *.S)
  file(RELATIVE_PATH self ${MX_ROOT} ${dir})
  set(rel)
  foreach(f ${files_rel})
    list(APPEND rel ${self}/${f})
  endforeach()
  string(REPLACE ";" "\n" content "${rel}")
  file(GENERATE OUTPUT ${list_file} CONTENT "${content}\n")
  set(${out} ${files} PARENT_SCOPE)
  set(${out}_self ${self} PARENT_SCOPE)
endfunction()

# The build stops when a file of the component `name` includes a header of a
# component outside `uses` (folders relative to the tree); its test code may
# also use the stand-ins. Runs again whenever one of its files changes.
function(mx_check_layers name dir target)
  cmake_parse_arguments(A "" "" "USES" ${ARGN})
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_layer_files.txt)
  mx_component_file_list(files ${list_file} ${dir})
  set(self ${files_self})
  set(args --root ${MX_ROOT} --component ${self} --tests-may-use standin)
  foreach(u ${A_USES})
    list(APPEND args --may-use ${u})
  endforeach()
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_layers.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/check-layers ${args} --stamp ${stamp} @${list_file}
    DEPENDS ${MX_ROOT}/tools/check-layers ${list_file} ${files}
    COMMENT "Checking which components ${self}/ uses"
    VERBATIM)
  add_custom_target(${target}_layers DEPENDS ${stamp})
  add_dependencies(${target} ${target}_layers)
endfunction()

# The build stops when a file of the component at `dir` includes a header
# against the component's room table (tools/check-layers --rooms). Runs again
# whenever one of its files changes.
function(mx_check_rooms name dir target table)
  set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_room_files.txt)
  mx_component_file_list(files ${list_file} ${dir})
  set(self ${files_self})
  set(args --root ${MX_ROOT} --rooms ${self}/${table})
  set(deps ${dir}/${table})
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/${name}_rooms.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/check-layers ${args} --stamp ${stamp} @${list_file}
    DEPENDS ${MX_ROOT}/tools/check-layers ${list_file} ${deps} ${files}
    COMMENT "Checking the rooms of ${self}/"
    VERBATIM)
  add_custom_target(${target}_rooms DEPENDS ${stamp})
  add_dependencies(${target} ${target}_rooms)
endfunction()

# A runtime component: code that goes into marlinox.dll and that the host build
# compiles as an ordinary static library for tests. In the Windows build it is
# an object library compiled with the DLL's flags (no C runtime).
#   mx_runtime_component(name [DEPENDS component...] [ROOMS table])
# DEPENDS names the components it may use (and, through them, theirs); an
# include of any other component's header fails the build. ROOMS names the
# component's room table (see tools/check-layers), relative to the component.
function(mx_runtime_component name)
  cmake_parse_arguments(A "" "ROOMS" "DEPENDS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  mx_refuse_misplaced_checks(${dir})
  mx_sources(src ${dir})
  set(mx_target mx_${name})
  set_property(GLOBAL APPEND PROPERTY MX_RUNTIME_COMPONENTS ${name})
  set_property(GLOBAL PROPERTY MX_COMPONENT_DIR_${name} ${dir})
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
  set(uses)
  set(use_dirs)
  foreach(d ${A_DEPENDS})
    get_property(known GLOBAL PROPERTY MX_COMPONENT_DIR_${d} SET)
    if(NOT known)
      message(FATAL_ERROR "${name} depends on ${d}, which is no runtime component added before it")
    endif()
    target_link_libraries(${mx_target} PUBLIC mx_${d})
    get_property(theirs GLOBAL PROPERTY MX_COMPONENT_USES_${d})
    list(APPEND uses ${d} ${theirs})
  endforeach()
  list(REMOVE_DUPLICATES uses)
  set_property(GLOBAL PROPERTY MX_COMPONENT_USES_${name} ${uses})
  foreach(u ${uses})
    get_property(u_dir GLOBAL PROPERTY MX_COMPONENT_DIR_${u})
    file(RELATIVE_PATH u_rel ${MX_ROOT} ${u_dir})
    list(APPEND use_dirs ${u_rel})
  endforeach()
  mx_check_layers(${name} ${dir} ${mx_target} USES ${use_dirs})
  if(A_ROOMS)
    mx_check_rooms(${name} ${dir} ${mx_target} ${A_ROOMS})
  endif()
  mx_include_fragments(${dir} RECURSE)
  mx_checks(${name} ${dir} ${mx_target})
endfunction()
