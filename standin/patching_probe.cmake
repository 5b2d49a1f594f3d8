# The patching probe: the runtime's code linked like marlinox.dll, plus the
# exports of standin/patching_probe/, in the FidelityFX loader's place of the
# stand-in game, for the scenarios of standin/game/patching_scenarios.cpp.
if(NOT MX_WINDOWS)
  return()
endif()

# Needs every runtime component's objects: run once the whole tree is read.
function(mx_patching_probe_tests)
  get_property(runtime_objects GLOBAL PROPERTY MX_RUNTIME_OBJECTS)
  add_library(mx_patching_probe_exports OBJECT ${MX_ROOT}/standin/patching_probe/probe.cpp)
  target_include_directories(mx_patching_probe_exports PRIVATE ${MX_ROOT} ${MX_GEN})
  mx_dll_code(mx_patching_probe_exports)
  mx_link_runtime_dll(mx_patching_probe OBJECT_LIBS ${runtime_objects} mx_patching_probe_exports)
  set_target_properties(mx_patching_probe PROPERTIES OUTPUT_NAME marlinox_patching_probe
    RUNTIME_OUTPUT_DIRECTORY ${MX_STANDIN_DIR})

  set(tests
    "patching.a_far_call_site_reaches_the_runtime_through_a_stub_while_a_thread_calls_it=patching-redirect"
    "patching.write_watch_records_a_game_threads_writes_until_disarmed=write-watch"
    "patching.write_watch_is_armed_and_disarmed_while_game_threads_keep_writing=write-watch-busy"
    "reads.the_games_own_handlers_and_the_write_watch_keep_working_while_guarded_reads_fault=guarded-reads-chain"
    "menus.ui_systems_are_remembered_through_the_handler_slot_while_other_threads_send=ui-registry"
    "menus.the_amount_screen_is_told_from_its_variants=ui-amount")
  foreach(pair ${tests})
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 name)
    list(GET parts 1 scenario)
    add_test(NAME wine.standin.${name}
      COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/${name}
              ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_patching_probe>
              $<TARGET_FILE:standin_original_loader> ${scenario})
    set_tests_properties(wine.standin.${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
      TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})
  endforeach()
  # Wine may not carry debug registers through thread contexts: the scenario
  # says so, and the test counts as skipped rather than passed.
  set_tests_properties(wine.standin.patching.write_watch_records_a_game_threads_writes_until_disarmed
    PROPERTIES SKIP_REGULAR_EXPRESSION "write-watch: skipped:")
  set_tests_properties(wine.standin.patching.write_watch_is_armed_and_disarmed_while_game_threads_keep_writing
    PROPERTIES SKIP_REGULAR_EXPRESSION "write-watch-busy: skipped:")
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mx_patching_probe_tests)
