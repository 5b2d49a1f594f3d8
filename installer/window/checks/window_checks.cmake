# The real window under a virtual display: the host build (GLFW) and the
# Windows build under Wine, each put into its idle, busy, installed and error
# states by window_scene, with a screenshot of each (kept under
# window_shots/ in the build folder) that must not be blank.
set(mx_checks_dir ${CMAKE_CURRENT_LIST_DIR})
set(mx_shots ${CMAKE_BINARY_DIR}/window_shots)

add_executable(installer_window_scene ${mx_checks_dir}/window_scene.cpp)
target_link_libraries(installer_window_scene PRIVATE mx_installer_window)
if(MX_WINDOWS)
  target_link_options(installer_window_scene PRIVATE -static -static-libgcc -static-libstdc++ -mwindows)
endif()

if(MX_WINDOWS)
  # A Wine prefix of the window checks' own: its server and desktop are
  # started on a check's virtual display, never by the headless Wine tests
  # that run beside them (a desktop without a display refuses windows).
  set(mx_window_prefix ${CMAKE_BINARY_DIR}/wine-prefix-window)
  add_test(NAME installer.window.prefix COMMAND ${MX_ROOT}/tools/wine-run ${mx_window_prefix} --init)
  set_tests_properties(installer.window.prefix PROPERTIES FIXTURES_SETUP window_wine_prefix TIMEOUT 300
    ENVIRONMENT MX_WINE=${MX_WINE})
  set(mx_scene_runner --wine ${mx_window_prefix})
  set(mx_scene_flavour wine)
else()
  set(mx_scene_runner)
  set(mx_scene_flavour host)
endif()

set(mx_font_source /usr/share/fonts/truetype/dejavu)
if(MX_WINDOWS)
  # The real GDI mapper, and the fonts as a --fonts listing chooses them
  # (which also puts the fonts into the prefix for the window).
  mx_windows_gtest(installer_fonts_win_tests SOURCES ${mx_checks_dir}/fonts_win_test.cpp LIBS mx_installer_lib)
  add_test(NAME installer.window.fonts
    COMMAND ${mx_checks_dir}/check-wine-fonts ${mx_window_prefix} ${mx_font_source}
            $<TARGET_FILE:installer_window_scene> fonts)
  # It runs programs in the window checks' prefix: its server must not be
  # one a check on a virtual display is using (nor wait for that to end).
  set_tests_properties(installer.window.fonts PROPERTIES TIMEOUT 120 RESOURCE_LOCK "mx_wine_fonts;mx_virtual_display"
    FIXTURES_REQUIRED window_wine_prefix FIXTURES_SETUP window_wine_fonts ENVIRONMENT MX_WINE=${MX_WINE})
endif()

foreach(scene idle busy installed error)
  add_test(NAME installer.window.${scene}
    COMMAND ${mx_checks_dir}/run-window-scene ${mx_scene_runner}
            --shots ${mx_shots}/${mx_scene_flavour} --work ${CMAKE_BINARY_DIR}/window_scenes/${scene}
            --scene ${scene} $<TARGET_FILE:installer_window_scene>)
  set_tests_properties(installer.window.${scene} PROPERTIES TIMEOUT 180 RESOURCE_LOCK mx_virtual_display
    ENVIRONMENT "MX_WINE=${MX_WINE};MX_FONT_SOURCE_DIR=${mx_font_source}")
  if(MX_WINDOWS)
    set_tests_properties(installer.window.${scene} PROPERTIES FIXTURES_REQUIRED "window_wine_prefix;window_wine_fonts")
  endif()
endforeach()

# A click on Install in the program built with the stand-in game's identity
# installs into a stand-in game folder (and into one of a long path).
if(MX_WINDOWS)
  function(mx_window_click_install_test)
    if(NOT TARGET mx_installer_standin)
      return()
    endif()
    foreach(scene click-install click-install-long)
      string(REPLACE "-" "_" test ${scene})
      add_test(NAME installer.window.${test}
        COMMAND ${MX_ROOT}/installer/window/checks/run-window-scene --wine ${CMAKE_BINARY_DIR}/wine-prefix-window
                --shots ${CMAKE_BINARY_DIR}/window_shots/wine --work ${CMAKE_BINARY_DIR}/window_scenes/${scene} --scene ${scene}
                --game ${MX_STANDIN_DIR}/standin-game.exe --loader $<TARGET_FILE:standin_original_loader>
                $<TARGET_FILE:mx_installer_standin>)
      set_tests_properties(installer.window.${test} PROPERTIES TIMEOUT 180 RESOURCE_LOCK mx_virtual_display
        FIXTURES_REQUIRED "window_wine_prefix;window_wine_fonts" ENVIRONMENT MX_WINE=${MX_WINE})
    endforeach()
  endfunction()
  cmake_language(DEFER CALL mx_window_click_install_test)
endif()
