# Under Wine: the native host layer as PE code, on the Wine process's own
# memory map and glibc (the native-host path forced by a test seam).
if(NOT MX_WINDOWS)
  return()
endif()
mx_windows_gtest(host_native_win_tests SOURCES ${CMAKE_CURRENT_LIST_DIR}/tests_win/native/native_host_wine_test.cpp
  LIBS mx_runtime_test_code)
