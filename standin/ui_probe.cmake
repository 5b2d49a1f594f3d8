# The UI probe: the runtime's code linked like marlinox.dll, plus the exports
# of standin/ui_probe/, in the FidelityFX loader's place of the stand-in game,
# for the scenarios of standin/game/ui_scenarios.cpp.
if(NOT MX_WINDOWS)
  return()
endif()

# Needs every runtime component's objects: run once the whole tree is read.
function(mx_ui_probe_tests)
  get_property(runtime_objects GLOBAL PROPERTY MX_RUNTIME_OBJECTS)
  add_library(mx_ui_probe_exports OBJECT ${MX_ROOT}/standin/ui_probe/probe.cpp)
  target_include_directories(mx_ui_probe_exports PRIVATE ${MX_ROOT} ${MX_GEN})
  mx_dll_code(mx_ui_probe_exports)
  mx_link_runtime_dll(mx_ui_probe OBJECT_LIBS ${runtime_objects} mx_ui_probe_exports)
  set_target_properties(mx_ui_probe PROPERTIES OUTPUT_NAME marlinox_ui_probe
    RUNTIME_OUTPUT_DIRECTORY ${MX_STANDIN_DIR})

  set(tests
    "menus.ui_systems_are_remembered_through_the_handler_slot_while_other_threads_send=ui-registry"
    "menus.the_amount_screen_is_told_from_its_variants=ui-amount")
  foreach(pair ${tests})
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 name)
    list(GET parts 1 scenario)
    add_test(NAME wine.standin.${name}
      COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/${name}
              ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_ui_probe>
              $<TARGET_FILE:standin_original_loader> ${scenario})
    set_tests_properties(wine.standin.${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
      TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mx_ui_probe_tests)
