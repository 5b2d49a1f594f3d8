# Under Wine: hashing a file that another program holds open without sharing.
if(NOT MX_WINDOWS)
  return()
endif()
mx_windows_gtest(installer_hash_locked_win_tests SOURCES ${MX_ROOT}/installer/tests_win/locked/hash_locked_file.cpp
  LIBS mx_installer_lib)
