# Under Wine: the files, game-folder, environment and clock functions against
# the real system functions. The runtime code under test is compiled into an
# ordinary test program; the DLL's own stand-ins for the C runtime (memory
# helpers, C++ support) stay out, the program has the real ones.
if(NOT MX_WINDOWS)
  return()
endif()
set(dir ${CMAKE_CURRENT_SOURCE_DIR})
file(GLOB wine_tests CONFIGURE_DEPENDS ${dir}/tests_win/files/*.cpp)
file(GLOB runtime_src CONFIGURE_DEPENDS ${MX_ROOT}/host/*.cpp ${MX_ROOT}/base/*.cpp)
list(FILTER runtime_src EXCLUDE REGEX "(_posix|/mem_win|/cxx_support_win)\\.cpp$")

# A module that the test loads from the game folder, as the game loads the runtime.
add_library(host_wine_game_module SHARED ${dir}/tests_win/files/module/game_module.cpp)
set_target_properties(host_wine_game_module PROPERTIES PREFIX "" OUTPUT_NAME game_module)
target_link_options(host_wine_game_module PRIVATE -static -s)

mx_windows_gtest(host_files_win_tests SOURCES ${wine_tests} ${runtime_src} BESIDE host_wine_game_module)
add_dependencies(host_files_win_tests mx_base_unicode_tables)
