# Under Wine: the files, game-folder, environment and clock functions against
# the real system functions.
if(NOT MX_WINDOWS)
  return()
endif()
set(dir ${CMAKE_CURRENT_LIST_DIR})
file(GLOB wine_tests CONFIGURE_DEPENDS ${dir}/tests_win/files/*.cpp)

# A module that the test loads from the game folder, as the game loads the runtime.
add_library(host_wine_game_module SHARED ${dir}/tests_win/files/module/game_module.cpp)
set_target_properties(host_wine_game_module PROPERTIES PREFIX "" OUTPUT_NAME game_module)
target_link_options(host_wine_game_module PRIVATE -static -s)

mx_windows_gtest(host_files_win_tests SOURCES ${wine_tests} LIBS mx_runtime_test_code BESIDE host_wine_game_module)
