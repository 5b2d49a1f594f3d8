# The runtime's start inside the stand-in game, under Wine.
if(NOT MX_WINDOWS)
  return()
endif()
mx_wine_game_test(runtime.supported_game_starts_the_runtime_and_logs SCENARIO started-log)
mx_wine_game_test(runtime.other_stamp_stays_off_silently GAME standin-game-otherstamp.exe SCENARIO no-log)
mx_wine_game_test(runtime.other_size_stays_off_silently GAME standin-game-othersize.exe SCENARIO no-log)
mx_wine_game_test(runtime.runtime_marker_stays_off_silently GAME standin-game-mlnox.exe SCENARIO no-log)
mx_wine_game_test(runtime.unsupported_game_still_forwards GAME standin-game-otherstamp.exe SCENARIO ffx-forward)

add_test(NAME wine.runtime.game_folder_found_from_the_current_directory_and_the_log_moves_there
  COMMAND ${MX_ROOT}/runtime/wine/game-folder-from-cwd ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/game-folder-from-cwd
          ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:marlinox_runtime> $<TARGET_FILE:standin_original_loader>)
set_tests_properties(wine.runtime.game_folder_found_from_the_current_directory_and_the_log_moves_there
  PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

add_test(NAME wine.runtime.keycaps_set_up_at_attach_serve_the_library_and_start_the_controls
  COMMAND ${MX_ROOT}/runtime/wine/keycap-start ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/keycap-start
          ${MX_STANDIN_DIR}/standin-game-keycaps.exe $<TARGET_FILE:marlinox_runtime> $<TARGET_FILE:standin_original_loader>
          ${MX_ICON_LIBRARY})
set_tests_properties(wine.runtime.keycaps_set_up_at_attach_serve_the_library_and_start_the_controls
  PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

add_test(NAME wine.runtime.keycaps_redirect_every_prompt_site_in_front_of_the_stock_functions
  COMMAND ${MX_ROOT}/runtime/wine/keycap-start ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/keycap-redirects
          ${MX_STANDIN_DIR}/standin-game-keycaps.exe $<TARGET_FILE:marlinox_runtime> $<TARGET_FILE:standin_original_loader>
          ${MX_ICON_LIBRARY} keycap-redirects)
set_tests_properties(wine.runtime.keycaps_redirect_every_prompt_site_in_front_of_the_stock_functions
  PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})
