# tools/read-supported-build and the tables' readers it shares with the
# stand-in game's build: the readers on crafted tables and pe-patch's room
# layout (host build), the tool on the stand-in game folder (Windows build,
# whose stand-ins it reads).
set(mx_rsb_tests ${CMAKE_CURRENT_LIST_DIR}/tests)
if(NOT MX_WINDOWS AND NOT MX_FUZZ AND NOT MX_SANITIZE)
  add_test(NAME tools.supported_build_tables
    COMMAND ${Python3_EXECUTABLE} ${mx_rsb_tests}/supported_build_tables_test.py)
  add_test(NAME tools.pe_patch_room COMMAND ${Python3_EXECUTABLE} ${mx_rsb_tests}/pe_patch_test.py)
endif()
if(MX_WINDOWS)
  set(mx_rsb_args
    --standin-dir ${MX_STANDIN_DIR}
    --vcruntime $<TARGET_FILE:mx_installer_standin_vcruntime>
    --identity ${MX_GEN}/installer/supported_build_standin.cpp
    --tables ${MX_GEN}/standin/supported_build_tables
    --work ${CMAKE_BINARY_DIR}/read_supported_build)
  foreach(group RoundTripTest RefusalTest)
    add_test(NAME tools.read_supported_build.${group}
      COMMAND ${Python3_EXECUTABLE} ${mx_rsb_tests}/read_supported_build_test.py ${mx_rsb_args} -v ${group})
  endforeach()
  add_test(NAME wine.tools.read_supported_build.installed_folder
    COMMAND ${Python3_EXECUTABLE} ${mx_rsb_tests}/read_supported_build_test.py ${mx_rsb_args}
            --installer $<TARGET_FILE:mx_installer_standin> --wine-run ${MX_ROOT}/tools/wine-run
            --prefix ${MX_WINE_PREFIX} -v InstalledFolderTest)
  set_tests_properties(wine.tools.read_supported_build.installed_folder PROPERTIES
    FIXTURES_REQUIRED wine_prefix TIMEOUT ${MX_WINE_TIMEOUT} ENVIRONMENT MX_WINE=${MX_WINE})
endif()
