# The controls probe: the runtime's code linked like marlinox.dll, plus the
# export of standin/controls_probe/, in the FidelityFX loader's place of the
# stand-in game, for the scenarios of standin/game/controls_scenarios.cpp.
# The shipped DLL stays as it is.
if(NOT MX_WINDOWS)
  return()
endif()

function(mx_controls_probe_tests)
  get_property(runtime_objects GLOBAL PROPERTY MX_RUNTIME_OBJECTS)
  add_library(mx_controls_probe_exports OBJECT ${MX_ROOT}/standin/controls_probe/probe.cpp
    ${MX_ROOT}/standin/controls_probe/mouse_probe.cpp
    ${MX_ROOT}/standin/controls_probe/meter_probe.cpp)
  target_include_directories(mx_controls_probe_exports PRIVATE ${MX_ROOT} ${MX_GEN})
  mx_dll_code(mx_controls_probe_exports)
  mx_link_runtime_dll(mx_controls_probe OBJECT_LIBS ${runtime_objects} mx_controls_probe_exports)
  set_target_properties(mx_controls_probe PROPERTIES OUTPUT_NAME marlinox_controls_probe
    RUNTIME_OUTPUT_DIRECTORY ${MX_STANDIN_DIR})

  set(name wine.standin.controls.start_writes_the_default_and_a_run_log_per_run)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/standin/controls_probe/two-runs ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/controls-start
            ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
            $<TARGET_FILE:standin_original_loader>)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

  set(name wine.standin.controls.hooked_game_steps_from_its_input_update_and_reloads_an_edit)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/controls-run
            ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
            $<TARGET_FILE:standin_original_loader> controls-run)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

  set(name wine.standin.controls.native_keys_bind_the_games_mappings_and_a_walked_hidden_mapping_is_rebound)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/controls-native
            ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
            $<TARGET_FILE:standin_original_loader> controls-native)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

  set(name wine.standin.controls.the_keyboard_device_attaches_once_registered_and_a_rebind_comes_and_goes)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/controls-devices
            ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
            $<TARGET_FILE:standin_original_loader> controls-devices)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

  set(name wine.standin.controls.a_toast_reaches_the_game_and_the_detection_reads_hidraw)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/standin/controls_probe/notices-check ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/controls-notices
            ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
            $<TARGET_FILE:standin_original_loader>)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

  # A window of its own and one of another process, on a virtual display:
  # the prefix and the display lock of the window checks.
  if(TARGET installer_window_scene)
    set(name wine.standin.controls.the_focus_follows_the_foreground_window)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/focus-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/controls-focus
              ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
              $<TARGET_FILE:standin_original_loader>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})

    # The raw-input thread and the window procedure, moved, clicked and
    # captured the same way.
    set(name wine.standin.controls.raw_mouse_thread_and_window_procedure_follow_the_mouse)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/raw-mouse-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/raw-mouse ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})

    # The mouse routing in the same window: the menu pointer reads the
    # cursor, and the game's view hides and pins it.
    set(name wine.standin.controls.mouse_routing_points_the_menu_and_captures_the_view)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/mouse-routing-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/mouse-routing ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})

    # The world map in front of its window: W pans, a notch zooms, the map
    # closes 300 ms after its camera's last update.
    set(name wine.standin.controls.the_open_map_pans_zooms_and_closes)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/map-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/map-mode ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})

    # The pressure meter in the same kind of window: LAlt and the mouse by
    # xdotool set the level the game's own reads of SCRIPT_LT come back with.
    set(name wine.standin.meter.lalt_and_the_mouse_set_the_level_the_games_reads_return)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/meter-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/meter-levels ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})

    # The phone up on foot: the mouse navigates it and the camera stays
    # still; the game's attack reads make it a call, and the mouse turns the
    # camera until they stop.
    set(name wine.standin.controls.the_phone_navigates_then_a_call_gives_the_mouse_to_the_camera)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/map-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/phone-call ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader> phone-call "marlinox phone game")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})

    # The played game: marlinox.dll installed by the stand-in release's
    # installer, the default marlinox.ini, xdotool at the keys and mouse.
    set(name wine.standin.played.the_installed_runtime_plays_the_game_without_added_latency_and_through_faults)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/played-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/played ${MX_STANDIN_DIR}/standin-game.exe
              ${MX_STANDIN_DIR}/standin-game-keycaps.exe $<TARGET_FILE:mx_installer_standin>
              $<TARGET_FILE:standin_original_loader>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 240 ENVIRONMENT MX_WINE=${MX_WINE})

    # F11 and F8 in front of the game's window: the dump, the name scan's
    # file, a recording with the write watch's hits; the next process's
    # numbers start again at 1.
    set(name wine.standin.devtools.f11_dumps_and_scans_f8_records_the_watched_writes)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/devtools-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/devtools ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 240 ENVIRONMENT MX_WINE=${MX_WINE})

    # F8 a hundred times in front of the game's window while game threads
    # write the watched words and the weapon block moves now and then: no
    # hang, and each recording's watch reaches every thread and lets go of it.
    set(name wine.standin.devtools.an_f8_storm_watches_every_thread_while_game_threads_write_the_words)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/map-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/watch-storm ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader> watch-storm
              "marlinox watch storm game")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 240 ENVIRONMENT MX_WINE=${MX_WINE})

    # The developer diagnostics in the same kind of window: READS, SNAP,
    # TRACE, KEY, LEARN, SCAN and BINDDUMP lines and the bindings dump.
    set(name wine.standin.controls.diagnostics_log_reads_snapshots_key_summaries_scans_and_the_bindings_dump)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/map-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/diagnostics ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader> diagnostics
              "marlinox diagnostics game")
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})
  endif()

  set(name wine.standin.menus.hover_focuses_selects_steps_and_dumps_from_two_ui_threads)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/menu-hover
            ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
            $<TARGET_FILE:standin_original_loader> menu-hover)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

  set(name wine.standin.controls.quarn_mode_switched_off_and_the_look_sites_drive_the_steps)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/controls-quarn-look
            ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
            $<TARGET_FILE:standin_original_loader> controls-quarn-look)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

  set(name wine.standin.weapons.a_slot_key_equips_that_frame_and_the_games_own_equips_set_the_next_start)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/weapons-equip
            ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
            $<TARGET_FILE:standin_original_loader> weapons-equip)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

  # A held key through the input update to the game's action read, and each
  # of the three frame sources driving the steps.
  foreach(source input-update pad action-reads)
    set(name wine.standin.controls.values_and_steps_from_the_${source})
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/controls-values-${source}
              ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
              $<TARGET_FILE:standin_original_loader> controls-values ${source})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
      TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})
  endforeach()

  # The lockpick minigame opens on the game's own lockpick reads.
  set(name wine.standin.controls.the_games_lockpick_reads_open_the_minigame)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/tools/wine-game ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/controls-lockpick
            ${MX_STANDIN_DIR}/standin-game.exe $<TARGET_FILE:mx_controls_probe>
            $<TARGET_FILE:standin_original_loader> controls-lockpick)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})

  # The lockpick on foot in front of the game's own window: xdotool's
  # relative motion reaches the game's LOCKPICK_RIGHT_LR reads as the stick.
  if(TARGET installer_window_scene)
    set(name wine.standin.controls.relative_motion_is_the_lockpicks_right_stick_in_the_games_reads)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/minigame-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/lockpick-mouse ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader>)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})
  endif()

  # The car menu's extra option reaches the game's own accelerate read; with
  # other bytes at the mapping lookup's checked code it is never called. The
  # menus want the game's window in front: the window checks' prefix and
  # display lock.
  if(TARGET installer_window_scene)
    set(name wine.standin.menus.tab_in_the_car_menu_accelerates_at_the_level_through_the_games_read)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/menus-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/menus-car ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader> menus-car)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})

    set(name wine.standin.menus.a_lookup_with_other_code_is_never_called_and_warned_of_once)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/standin/controls_probe/menus-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/menus-other-lookup ${MX_STANDIN_DIR}/standin-game.exe
              $<TARGET_FILE:mx_controls_probe> $<TARGET_FILE:standin_original_loader> menus-car --other-lookup-bytes)
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      TIMEOUT 180 ENVIRONMENT MX_WINE=${MX_WINE})

    # marlinox.dll in the game while it logs, dumps, records and loads saves
    # of 1 MiB: the frame gaps of those saves stay under 100 ms (scaled by the
    # same run's idle gap). Its frames are measured against the idle frames
    # of the same run, so no other test runs beside it. Without --load: its
    # dd writes 2000 MiB again and again, more than a machine's disk may
    # have free.
    set(name wine.standin.disk_load.the_frames_of_a_1_mib_save_stay_under_100_ms)
    add_test(NAME ${name}
      COMMAND ${MX_ROOT}/tools/disk-load-check ${CMAKE_BINARY_DIR}/wine-prefix-window
              ${CMAKE_BINARY_DIR}/wine/games/disk-load ${MX_STANDIN_DIR}/standin-game-keycaps.exe
              $<TARGET_FILE:marlinox_runtime> $<TARGET_FILE:standin_original_loader> ${MX_ICON_LIBRARY})
    set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED window_wine_prefix RESOURCE_LOCK mx_virtual_display
      RUN_SERIAL TRUE TIMEOUT 300 ENVIRONMENT MX_WINE=${MX_WINE})
  endif()

  # marlinox.ini saved while the game runs, with marlinox.dll itself in the
  # loader's place: held without sharing, saved by rename twenty times,
  # deleted for three seconds, saved 300 times in each of three ways while
  # the frames run.
  set(name wine.standin.ini_saves.a_held_a_renamed_or_a_deleted_file_keeps_the_game_on_its_bindings)
  add_test(NAME ${name}
    COMMAND ${MX_ROOT}/runtime/wine/keycap-start ${MX_WINE_PREFIX} ${CMAKE_BINARY_DIR}/wine/games/ini-saves
            ${MX_STANDIN_DIR}/standin-game-keycaps.exe $<TARGET_FILE:marlinox_runtime>
            $<TARGET_FILE:standin_original_loader> ${MX_ICON_LIBRARY} ini-saves)
  set_tests_properties(${name} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL mx_controls_probe_tests)
