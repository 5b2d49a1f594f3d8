# Under Wine on a virtual display: a 5 s motion flood at 8 kHz over a window
# of the stand-in game's own and then over one the controls hook, with the
# longest frame gap of each and the window procedure's cost per message
# printed. Beside the window checks: their prefix and their display lock.
# The frame-gap bound compares the two windows' runs, one after the other,
# so they must see the same load: the check runs with no other test beside
# it (seen under a full ctest run: the own window's run had 0.9 s gaps and
# the hooked window's, while an F8 storm check ran beside it, 3.7 s).
if(NOT MX_WINDOWS)
  return()
endif()

function(mx_motion_flood_check)
  if(NOT TARGET installer_window_scene)
    return()
  endif()
  set(name wine.standin.controls.a_motion_flood_keeps_the_frames_of_the_hooked_window)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/controls/input/tests_win/motion_flood/motion-flood-check ${CMAKE_BINARY_DIR}/wine-prefix-window
            ${CMAKE_BINARY_DIR}/wine/games/motion-flood ${MX_STANDIN_DIR}/standin-game.exe
            $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader>)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
    RUN_SERIAL TRUE TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mx_motion_flood_check)
