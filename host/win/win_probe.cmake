# Under Wine: the export lookup of the bound-function layer against the
# system's GetProcAddress, on the modules the process really has loaded.
if(NOT MX_WINDOWS)
  return()
endif()
mx_windows_gtest(host_export_probe_win_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests_win/probe/find_export_probe.cpp
  LIBS mx_runtime_test_code)
