# Under Wine with a display of its own: the runtime forced into native-host
# mode reads the mouse through Wine's own libX11. Run alone, so the Wine
# processes it starts see only its display.
if(NOT MX_WINDOWS)
  return()
endif()
set(dir ${CMAKE_BINARY_DIR}/wine/host_pointer_win_tests)
add_executable(host_pointer_win_tests ${MX_ROOT}/controls/input/tests_win/pointer/native_pointer_wine_test.cpp)
target_link_libraries(host_pointer_win_tests PRIVATE mx_runtime_test_code gmock gtest_main user32)
target_include_directories(host_pointer_win_tests PRIVATE ${MX_ROOT} ${MX_GEN})
target_link_options(host_pointer_win_tests PRIVATE -static)
set_target_properties(host_pointer_win_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${dir})
add_test(NAME host_pointer_win_tests
  COMMAND ${MX_ROOT}/controls/input/tests_win/pointer/run-with-display ${MX_WINE_PREFIX} $<TARGET_FILE:host_pointer_win_tests>
  WORKING_DIRECTORY ${dir})
set_tests_properties(host_pointer_win_tests PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT ${MX_WINE_TIMEOUT}
  RUN_SERIAL TRUE ENVIRONMENT MX_WINE=${MX_WINE})
