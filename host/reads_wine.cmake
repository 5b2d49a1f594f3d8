# Under Wine: guarded reads of the process's own memory against the real
# system (page states, guard pages, races with commits and releases, the
# fall back), and their cost beside ReadProcessMemory.
if(NOT MX_WINDOWS)
  return()
endif()
set(dir ${CMAKE_CURRENT_SOURCE_DIR})
mx_windows_gtest(host_reads_win_tests
  SOURCES ${dir}/tests_win/reads/guarded_reads_wine_test.cpp ${dir}/tests_win/reads/pages.cpp
          ${dir}/tests_win/files/wine_system.cpp
  LIBS mx_runtime_test_code)
