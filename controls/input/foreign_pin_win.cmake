# Under Wine on a virtual display: another program pins and hides the cursor
# under the menu's arrow of a window the controls hook, round after round,
# and the arrow must be free again within 300 ms of each pin, whatever the
# window gets meanwhile. Beside the window checks: their prefix and their
# display lock.
if(NOT MX_WINDOWS)
  return()
endif()

add_executable(mx_pin_and_hide ${MX_ROOT}/controls/input/tests_win/foreign_pin/pin_and_hide.cpp)
target_link_libraries(mx_pin_and_hide PRIVATE user32)
target_link_options(mx_pin_and_hide PRIVATE -static)
set_target_properties(mx_pin_and_hide PROPERTIES OUTPUT_NAME pin-and-hide
  RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine/foreign_pin)

function(mx_foreign_pin_check)
  if(NOT TARGET installer_window_scene)
    return()
  endif()
  set(name wine.standin.controls.a_foreign_pin_and_hide_under_the_menus_arrow_is_undone_within_300_ms)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/controls/input/tests_win/foreign_pin/foreign-pin-check ${CMAKE_BINARY_DIR}/wine-prefix-window
            ${CMAKE_BINARY_DIR}/wine/games/foreign-pin ${MX_STANDIN_DIR}/standin-game.exe
            $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader> $<TARGET_FILE:mx_pin_and_hide>)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
    TIMEOUT 240 ENVIRONMENT MX_WINE=${MX_WINE})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mx_foreign_pin_check)
