# Under Wine: paths of any length through the installer's file calls.
if(NOT MX_WINDOWS)
  return()
endif()
mx_windows_gtest(installer_long_path_win_tests SOURCES ${MX_ROOT}/installer/tests_win/long_path/long_path_test.cpp
  LIBS mx_installer_lib)
