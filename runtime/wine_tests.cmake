# The runtime's start inside the stand-in game, under Wine.
if(NOT MX_WINDOWS)
  return()
endif()
mx_wine_game_test(runtime.supported_game_starts_the_runtime_and_logs SCENARIO started-log)
mx_wine_game_test(runtime.other_stamp_stays_off_silently GAME standin-game-otherstamp.exe SCENARIO no-log)
mx_wine_game_test(runtime.other_size_stays_off_silently GAME standin-game-othersize.exe SCENARIO no-log)
mx_wine_game_test(runtime.runtime_marker_stays_off_silently GAME standin-game-mlnox.exe SCENARIO no-log)
mx_wine_game_test(runtime.unsupported_game_still_forwards GAME standin-game-otherstamp.exe SCENARIO ffx-forward)
