# End-to-end tests of the real marlinox-installer.exe under Wine, on a
# stand-in game folder (the stand-in game, its loader and a stand-in
# vcruntime140_1.dll). The installer under test is built from the same
# sources as the release, with the stand-in files' digests generated into its
# supported-build identity in place of the real game's. The sources live under
# tests/, out of the installer's own globbed sources.
if(NOT MX_WINDOWS)
  return()
endif()

set(mx_wine_dir ${MX_ROOT}/installer/tests/wine)
set(mx_wine_out ${CMAKE_BINARY_DIR}/installer_wine)
set(mx_wine_release ${mx_wine_out}/release)

add_library(mx_installer_standin_vcruntime SHARED ${mx_wine_dir}/standin_vcruntime.cpp)
set_target_properties(mx_installer_standin_vcruntime PROPERTIES PREFIX "" OUTPUT_NAME vcruntime140_1
  RUNTIME_OUTPUT_DIRECTORY ${mx_wine_out}/game_files ARCHIVE_OUTPUT_DIRECTORY ${mx_wine_out}/lib)
target_link_options(mx_installer_standin_vcruntime PRIVATE -static -s)

set(mx_standin_identity ${MX_GEN}/installer/supported_build_standin.cpp)
add_custom_command(OUTPUT ${mx_standin_identity}
  COMMAND ${Python3_EXECUTABLE} ${mx_wine_dir}/gen_standin_identity.py
          --exe ${MX_STANDIN_DIR}/standin-game.exe
          --loader $<TARGET_FILE:standin_original_loader>
          --vcruntime $<TARGET_FILE:mx_installer_standin_vcruntime>
          --out ${mx_standin_identity}
  DEPENDS ${mx_wine_dir}/gen_standin_identity.py ${MX_STANDIN_DIR}/standin-game.exe
          standin_original_loader mx_installer_standin_vcruntime
  COMMENT "supported-build identity of the stand-in game"
  VERBATIM)

# The installer's sources with the stand-in identity in place of the shipped one.
get_target_property(mx_release_sources ${mx_target} SOURCES)
list(FILTER mx_release_sources EXCLUDE REGEX "/installer/supported_build\\.cpp$")
add_library(mx_installer_standin_lib STATIC ${mx_release_sources} ${mx_standin_identity})
target_include_directories(mx_installer_standin_lib PUBLIC ${MX_ROOT} ${MX_GEN})
target_link_libraries(mx_installer_standin_lib PUBLIC bcrypt)
add_dependencies(mx_installer_standin_lib standin_games mx_runtime_identity)

add_executable(mx_installer_standin ${MX_ROOT}/installer/main.cpp)
target_link_libraries(mx_installer_standin PRIVATE mx_installer_standin_lib)
target_link_options(mx_installer_standin PRIVATE -static -static-libgcc -static-libstdc++ -municode -mwindows)
set_target_properties(mx_installer_standin PROPERTIES OUTPUT_NAME marlinox-installer
  RUNTIME_OUTPUT_DIRECTORY ${mx_wine_release})
# The release as the user unpacks it: the runtime file beside the installer.
add_custom_command(TARGET mx_installer_standin POST_BUILD
  COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:marlinox_runtime> ${mx_wine_release}/marlinox.dll
  VERBATIM)
add_dependencies(mx_installer_standin marlinox_runtime)

add_executable(mx_installer_print_default_ini ${mx_wine_dir}/print_default_ini.cpp)
target_link_libraries(mx_installer_print_default_ini PRIVATE ${mx_target})
target_link_options(mx_installer_print_default_ini PRIVATE -static)
set_target_properties(mx_installer_print_default_ini PROPERTIES OUTPUT_NAME print-default-ini
  RUNTIME_OUTPUT_DIRECTORY ${mx_wine_out})

foreach(scenario fresh_install_reinstall_and_merge refusals quarn uninstall release_in_the_game_folder
                 command_line long_path big_bindings_file)
  add_test(NAME wine.installer.${scenario}
    COMMAND ${Python3_EXECUTABLE} ${mx_wine_dir}/installer_e2e.py ${scenario}
            --wine-run ${MX_ROOT}/tools/wine-run --prefix ${MX_WINE_PREFIX}
            --installer $<TARGET_FILE:mx_installer_standin>
            --game ${MX_STANDIN_DIR}/standin-game.exe
            --loader $<TARGET_FILE:standin_original_loader>
            --vcruntime $<TARGET_FILE:mx_installer_standin_vcruntime>
            --print-default-ini $<TARGET_FILE:mx_installer_print_default_ini>
            --work ${mx_wine_out}/work/${scenario})
  set_tests_properties(wine.installer.${scenario} PROPERTIES FIXTURES_REQUIRED wine_prefix
    TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})
endforeach()
