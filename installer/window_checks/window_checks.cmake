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
  set(mx_scene_runner --wine ${MX_WINE_PREFIX})
  set(mx_scene_flavour wine)
else()
  set(mx_scene_runner)
  set(mx_scene_flavour host)
endif()

foreach(scene idle busy installed error)
  add_test(NAME installer.window.${scene}
    COMMAND ${mx_checks_dir}/run-window-scene ${mx_scene_runner}
            --shots ${mx_shots}/${mx_scene_flavour} --work ${CMAKE_BINARY_DIR}/window_scenes/${scene}
            --scene ${scene} $<TARGET_FILE:installer_window_scene>)
  set_tests_properties(installer.window.${scene} PROPERTIES TIMEOUT 180 RESOURCE_LOCK mx_virtual_display
    ENVIRONMENT "MX_WINE=${MX_WINE};MX_FONT_SOURCE_DIR=/usr/share/fonts/truetype/dejavu")
  if(MX_WINDOWS)
    set_tests_properties(installer.window.${scene} PROPERTIES FIXTURES_REQUIRED wine_prefix)
  endif()
endforeach()
