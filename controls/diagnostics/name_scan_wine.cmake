# Under Wine: the name scan against the real memory map of a Windows process
# (its region kinds, guard pages, the thread's start and its end).
if(NOT MX_WINDOWS)
  return()
endif()
set(dir ${CMAKE_CURRENT_LIST_DIR})
mx_windows_gtest(controls_name_scan_win_tests
  SOURCES ${dir}/tests_win/name_scan/name_scan_wine_test.cpp ${MX_ROOT}/host/game/tests_win/reads/pages.cpp
          ${MX_ROOT}/host/process/tests_win/files/wine_system.cpp
  LIBS mx_runtime_test_code)
