# Under Wine: guarded reads of the process's own memory against the real
# system (page states, guard pages, races with commits and releases, the
# fall back), and their cost beside ReadProcessMemory.
if(NOT MX_WINDOWS)
  return()
endif()
set(dir ${CMAKE_CURRENT_LIST_DIR})
mx_windows_gtest(host_reads_win_tests
  SOURCES ${dir}/tests_win/reads/guarded_reads_wine_test.cpp ${dir}/tests_win/reads/pages.cpp
          ${MX_ROOT}/host/process/tests_win/files/wine_system.cpp
  LIBS mx_runtime_test_code)

# The cost table; the test run is short and only shows the numbers (the
# targets are read from a full run: host_reads_win_bench.exe 1).
add_executable(host_reads_win_bench ${dir}/tests_win/reads/reads_timing.cpp ${dir}/tests_win/reads/pages.cpp
  ${MX_ROOT}/host/process/tests_win/files/wine_system.cpp)
target_link_libraries(host_reads_win_bench PRIVATE mx_runtime_test_code)
target_include_directories(host_reads_win_bench PRIVATE ${MX_ROOT} ${MX_GEN})
target_link_options(host_reads_win_bench PRIVATE -static)
set_target_properties(host_reads_win_bench PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/wine/host_reads_win_bench)
add_test(NAME host_reads_win_bench
  COMMAND ${MX_ROOT}/tools/wine-run ${MX_WINE_PREFIX} $<TARGET_FILE:host_reads_win_bench> 0.02
  WORKING_DIRECTORY ${CMAKE_BINARY_DIR}/wine/host_reads_win_bench)
set_tests_properties(host_reads_win_bench PROPERTIES FIXTURES_REQUIRED wine_prefix TIMEOUT ${MX_WINE_TIMEOUT}
  ENVIRONMENT MX_WINE=${MX_WINE})
