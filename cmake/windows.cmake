# The Windows build (mingw-w64): marlinox.dll without a C runtime, the
# installer, the stand-ins, the checks of the DLL and the tests under Wine.
enable_testing()

set(MX_WINE /usr/lib/wine/wine64 CACHE FILEPATH "Wine loader that runs the Windows tests")
set(MX_WINE_PREFIX ${CMAKE_BINARY_DIR}/wine-prefix)
set(MX_WINE_TIMEOUT 120)
find_program(MX_OBJDUMP NAMES ${CMAKE_OBJDUMP} x86_64-w64-mingw32-objdump REQUIRED)
find_program(MX_DLLTOOL NAMES ${CMAKE_DLLTOOL} x86_64-w64-mingw32-dlltool REQUIRED)

# GoogleTest for the Windows-side tests, from the distribution's sources.
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)

add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# The DLL is linked by the C driver with this list empty, so a call of a
# system function that the runtime must bind at run time fails the link
# instead of adding an import. (C++ targets keep their default libraries.)
set(CMAKE_C_STANDARD_LIBRARIES "")

# Compile flags of code that goes into marlinox.dll: no exceptions, no RTTI,
# no stack protector (it has no C runtime to report to), file names free of
# the checkout's and the build's folders (the build is reproducible).
function(mx_dll_code target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>
    -fno-stack-protector -fno-stack-check -fno-ident
    -ffunction-sections -fdata-sections
    -ffile-prefix-map=${MX_ROOT}=.
    -ffile-prefix-map=${CMAKE_BINARY_DIR}=build)
endfunction()

# An import library for the DLL that DEF_FILE describes.
function(mx_import_library target def_file)
  get_filename_component(stem ${def_file} NAME_WE)
  set(out ${CMAKE_BINARY_DIR}/lib/lib${stem}.a)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/lib
    COMMAND ${MX_DLLTOOL} -d ${def_file} -l ${out}
    DEPENDS ${def_file} VERBATIM)
  add_custom_target(${target}_gen DEPENDS ${out})
  add_library(${target} STATIC IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION ${out})
  add_dependencies(${target} ${target}_gen)
endfunction()

# Where the stand-in binaries land (see standin/windows.cmake).
set(MX_STANDIN_DIR ${CMAKE_BINARY_DIR}/standin)

# A GoogleTest executable for Windows, run under Wine as one test.
#   mx_windows_gtest(NAME SOURCES src... [LIBS lib...] [BESIDE target...])
# BESIDE: targets whose files are copied next to the executable, so the tests
# load them by bare name from the application folder.
function(mx_windows_gtest name)
  cmake_parse_arguments(A "" "" "SOURCES;LIBS;BESIDE" ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/wine/${name})
  add_executable(${name} ${A_SOURCES})
  target_link_libraries(${name} PRIVATE ${A_LIBS} gmock gtest_main)
  target_include_directories(${name} PRIVATE ${MX_ROOT} ${MX_GEN})
  target_compile_definitions(${name} PRIVATE MX_SOURCE_DIR="${MX_ROOT}" MX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  target_link_options(${name} PRIVATE -static)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
  # A copy of its own per file: relinking only the file (and not the test)
  # must still refresh the copy beside the test.
  foreach(t ${A_BESIDE})
    add_custom_target(${name}.beside.${t} ALL
      COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${t}> ${dir}/ VERBATIM)
    add_dependencies(${name}.beside.${t} ${t})
  endforeach()
  add_test(NAME ${name} COMMAND ${MX_ROOT}/tools/wine-run ${MX_WINE_PREFIX} $<TARGET_FILE:${name}>
    WORKING_DIRECTORY ${dir})
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT ${MX_WINE_TIMEOUT}
    ENVIRONMENT MX_WINE=${MX_WINE})
endfunction()

# An end-to-end test: a fresh game folder with the stand-in game GAME (a file
# name under the stand-in folder, default standin-game.exe), marlinox.dll as
# the FidelityFX loader and the stand-in original beside it; the game runs
# SCENARIO with ARGS under Wine and must exit 0.
#   mx_wine_game_test(NAME SCENARIO scenario [GAME exe] [ARGS arg...])
function(mx_wine_game_test name)
  cmake_parse_arguments(A "" "SCENARIO;GAME" "ARGS" ${ARGN})
  if(NOT A_GAME)
    set(A_GAME standin-game.exe)
  endif()
  add_test(NAME wine.${name}
    COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/${name}
            ${MX_STANDIN_DIR}/${A_GAME} $<TARGET_FILE:marlinox_runtime>
            $<TARGET_FILE:standin_original_loader> ${A_SCENARIO} ${A_ARGS})
  set_tests_properties(wine.${name} PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT ${MX_WINE_TIMEOUT}
    ENVIRONMENT MX_WINE=${MX_WINE})
endfunction()

# The loader's five functions as the DLL forwards them, export name = second name.
set(MX_FORWARDED_EXPORTS
  ffxConfigure=marlinox_ffx_configure
  ffxCreateContext=marlinox_ffx_create_context
  ffxDestroyContext=marlinox_ffx_destroy_context
  ffxDispatch=marlinox_ffx_dispatch
  ffxQuery=marlinox_ffx_query)
set(MX_ORIGINAL_LOADER amd_fidelityfx_loader_xbox_original.dll)
set(MX_SYSTEM_IMPORT api-ms-win-core-libraryloader-l1-2-0.dll!GetModuleHandleW)

# The tests of an import/export check of DLL: its imports are exactly the
# allowed ones and every export is there.
function(mx_dll_import_check name dll)
  set(args)
  foreach(pair ${MX_FORWARDED_EXPORTS})
    string(REPLACE "=" ";" names ${pair})
    list(GET names 0 export)
    list(APPEND args --allow ${MX_ORIGINAL_LOADER}!${export} --require-import ${MX_ORIGINAL_LOADER}!${export})
    foreach(n ${names})
      list(APPEND args --require-export ${n})
    endforeach()
  endforeach()
  list(APPEND args --allow ${MX_SYSTEM_IMPORT} --require-import ${MX_SYSTEM_IMPORT})
  foreach(n marlinox_dll_main marlinox_start MARLINOX_IMPORT_DIR)
    list(APPEND args --require-export ${n})
  endforeach()
  add_test(NAME ${name} COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/check-dll-imports
    --objdump ${MX_OBJDUMP} ${dll} ${args})
endfunction()

# Links OBJECT_LIBS (plus EXTRA sources) into a DLL the way marlinox.dll is linked.
function(mx_link_runtime_dll target)
  cmake_parse_arguments(A "" "" "OBJECT_LIBS;EXTRA" ${ARGN})
  set(objects)
  foreach(o ${A_OBJECT_LIBS})
    list(APPEND objects $<TARGET_OBJECTS:${o}>)
  endforeach()
  add_library(${target} SHARED ${objects} ${A_EXTRA} ${MX_ROOT}/runtime/marlinox.def)
  set_target_properties(${target} PROPERTIES PREFIX "" LINKER_LANGUAGE C
    ARCHIVE_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib)
  target_link_options(${target} PRIVATE
    -nostdlib -Wl,--entry,marlinox_dll_main -Wl,--no-insert-timestamp -Wl,--gc-sections -s)
  target_link_libraries(${target} PRIVATE mx_import_original_loader mx_import_libraryloader gcc)
endfunction()

# Everything that needs all runtime components: marlinox.dll from the runtime
# object libraries, its checks, and the tests under Wine.
# The runtime's code compiled as ordinary code, for Windows-side test programs
# that call it against the real system (they link `mx_runtime_test_code`).
# The DLL's own stand-ins for the C runtime stay out: a program has the real ones.
function(mx_add_runtime_test_code)
  set(src)
  get_property(components GLOBAL PROPERTY MX_RUNTIME_COMPONENTS)
  list(REMOVE_ITEM components runtime)
  foreach(c ${components})
    get_property(dir GLOBAL PROPERTY MX_COMPONENT_DIR_${c})
    mx_sources(s ${dir})
    list(APPEND src ${s})
  endforeach()
  list(FILTER src EXCLUDE REGEX "/(mem_win|cxx_support_win)\\.cpp$")
  add_library(mx_runtime_test_code STATIC ${src})
  target_include_directories(mx_runtime_test_code PUBLIC ${MX_ROOT} ${MX_GEN})
  add_dependencies(mx_runtime_test_code mx_base mx_config mx_controls)
endfunction()

function(mx_windows_finish)
  mx_add_runtime_test_code()
  get_property(runtime_objects GLOBAL PROPERTY MX_RUNTIME_OBJECTS)
  mx_import_library(mx_import_original_loader ${MX_ROOT}/runtime/amd_fidelityfx_loader_xbox_original.def)
  mx_import_library(mx_import_libraryloader ${MX_ROOT}/runtime/api_ms_win_core_libraryloader_l1_2_0.def)

  mx_link_runtime_dll(marlinox_runtime OBJECT_LIBS ${runtime_objects})
  set_target_properties(marlinox_runtime PROPERTIES OUTPUT_NAME marlinox
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

  # The checks of the DLL.
  set(dll $<TARGET_FILE:marlinox_runtime>)
  mx_dll_import_check(dll.imports_and_exports ${dll})
  add_test(NAME dll.entry_point_and_forwarders_jump_through_imports
    COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/check-dll-entries ${dll} --entry marlinox_dll_main
            --from ${MX_ORIGINAL_LOADER} ${MX_FORWARDED_EXPORTS})
  add_test(NAME dll.reproducible
    COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/check-dll-reproducible ${dll}
            --forbid ${CMAKE_BINARY_DIR} --forbid ${MX_ROOT})
  set(objects)
  foreach(o ${runtime_objects})
    list(APPEND objects $<TARGET_OBJECTS:${o}>)
  endforeach()
  # (add_test does not split a generator expression's list into arguments.)
  set(list_file ${CMAKE_BINARY_DIR}/check_fixtures/runtime_objects.txt)
  file(GENERATE OUTPUT ${list_file} CONTENT "$<JOIN:${objects},\n>\n")
  add_test(NAME dll.no_static_initialisers
    COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/check-no-static-init --objdump ${MX_OBJDUMP} @${list_file})

  # The checks themselves, fed what they must reject.
  add_library(mx_check_fixture_extra_import OBJECT ${MX_ROOT}/tools/tests/extra_import.cpp)
  mx_dll_code(mx_check_fixture_extra_import)
  mx_link_runtime_dll(mx_check_fixture_dll OBJECT_LIBS ${runtime_objects} mx_check_fixture_extra_import)
  target_link_libraries(mx_check_fixture_dll PRIVATE kernel32)
  target_link_options(mx_check_fixture_dll PRIVATE -Wl,--undefined=mx_check_fixture_sleep)
  set_target_properties(mx_check_fixture_dll PROPERTIES OUTPUT_NAME check_fixture_extra_import
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/check_fixtures)
  mx_dll_import_check(dll.import_check_rejects_an_extra_import $<TARGET_FILE:mx_check_fixture_dll>)
  set_tests_properties(dll.import_check_rejects_an_extra_import PROPERTIES
    PASS_REGULAR_EXPRESSION "unexpected import: kernel32.dll!Sleep\n[^\n]*: 1 problem")
  mx_dll_import_check(dll.import_check_rejects_missing_exports $<TARGET_FILE:standin_original_loader>)
  set_tests_properties(dll.import_check_rejects_missing_exports PROPERTIES
    PASS_REGULAR_EXPRESSION "missing export: marlinox_ffx_configure")
  add_test(NAME dll.forwarder_check_rejects_plain_functions
    COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/check-dll-entries $<TARGET_FILE:standin_original_loader>
            --from ${MX_ORIGINAL_LOADER} ffxQuery)
  set_tests_properties(dll.forwarder_check_rejects_plain_functions PROPERTIES
    PASS_REGULAR_EXPRESSION "ffxQuery does not begin with an indirect jump")
  add_library(mx_check_fixture_static_init OBJECT ${MX_ROOT}/tools/tests/static_init.cpp)
  mx_dll_code(mx_check_fixture_static_init)
  add_test(NAME dll.static_init_check_rejects_a_constructor
    COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/check-no-static-init --objdump ${MX_OBJDUMP}
            $<TARGET_OBJECTS:mx_check_fixture_static_init>)
  set_tests_properties(dll.static_init_check_rejects_a_constructor PROPERTIES
    PASS_REGULAR_EXPRESSION "static initialisation in [^\n]*static_init[^\n]*: section \\.ctors")
  add_library(mx_check_fixture_std_uses OBJECT ${MX_ROOT}/tools/tests/std_uses.cpp)
  mx_dll_code(mx_check_fixture_std_uses)
  mx_link_runtime_dll(mx_check_fixture_std_dll OBJECT_LIBS ${runtime_objects} mx_check_fixture_std_uses)
  target_link_options(mx_check_fixture_std_dll PRIVATE -Wl,--undefined=mx_check_fixture_std_uses)
  set_target_properties(mx_check_fixture_std_dll PROPERTIES OUTPUT_NAME check_fixture_std_uses
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/check_fixtures)
  mx_dll_import_check(dll.standard_facilities_link_without_imports $<TARGET_FILE:mx_check_fixture_std_dll>)
  add_custom_target(mx_check_fixtures ALL
    DEPENDS mx_check_fixture_dll mx_check_fixture_static_init mx_check_fixture_std_dll)

  # Wine: one prefix for all tests, made once.
  add_test(NAME wine.prefix COMMAND ${MX_ROOT}/tools/wine-run ${MX_WINE_PREFIX} --init --serve)
  set_tests_properties(wine.prefix PROPERTIES FIXTURES_SETUP wine_prefix TIMEOUT 300
    ENVIRONMENT MX_WINE=${MX_WINE})
  # The prefix's server stays up for the whole run (a server that quits
  # between two tests can drop the next one's connection) and goes at its end.
  add_test(NAME wine.prefix_done COMMAND ${MX_ROOT}/tools/wine-run ${MX_WINE_PREFIX} --done)
  set_tests_properties(wine.prefix_done PROPERTIES FIXTURES_CLEANUP wine_prefix TIMEOUT 60
    ENVIRONMENT MX_WINE=${MX_WINE})

  # Windows-side tests: the files directly inside a component's tests_win/
  # folders (at any depth) form one GoogleTest executable per component, run
  # beside marlinox.dll and the stand-in loader.
  get_property(components GLOBAL PROPERTY MX_RUNTIME_COMPONENTS)
  set_property(GLOBAL PROPERTY MX_COMPONENT_DIR_installer ${MX_ROOT}/installer)
  set_property(GLOBAL PROPERTY MX_COMPONENT_DIR_standin ${MX_ROOT}/standin)
  foreach(c ${components} installer standin)
    get_property(dir GLOBAL PROPERTY MX_COMPONENT_DIR_${c})
    mx_component_files(all ${dir} *.cpp)
    mx_files_in_folder(tests ${dir} tests_win ${all_rel})
    if(tests)
      mx_windows_gtest(${c}_win_tests SOURCES ${tests} BESIDE marlinox_runtime standin_original_loader)
    endif()
  endforeach()
  # The DLL's C memory helpers, in place of the C runtime's.
  file(GLOB mem_tests CONFIGURE_DEPENDS ${MX_ROOT}/runtime/tests_win/mem/*.cpp)
  mx_windows_gtest(mem_helpers_win_tests SOURCES ${mem_tests} ${MX_ROOT}/base/mem_win.cpp)
  include(${MX_ROOT}/runtime/tests_win/wine_games.cmake)
endfunction()
