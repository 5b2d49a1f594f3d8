# Under Wine: the native host layer as PE code, on the Wine process's own
# memory map and glibc (the native-host path forced by a test seam).
if(NOT MX_WINDOWS)
  return()
endif()
set(mx_native_sources
  ${MX_ROOT}/host/native/libc.cpp ${MX_ROOT}/host/native/memory.cpp ${MX_ROOT}/host/native/maps.cpp
  ${MX_ROOT}/host/native/files.cpp ${MX_ROOT}/host/game_image.cpp ${MX_ROOT}/base/numbers.cpp)
mx_windows_gtest(host_native_win_tests SOURCES
  ${MX_ROOT}/host/tests_win/native/native_host_wine_test.cpp ${mx_native_sources}
  ${MX_ROOT}/host/native_host.cpp ${MX_ROOT}/host/native_start.cpp ${MX_ROOT}/host/log.cpp
  ${MX_ROOT}/host/pe.cpp ${MX_ROOT}/host/win_fns.cpp
  ${MX_ROOT}/base/text.cpp ${MX_ROOT}/base/format.cpp ${MX_ROOT}/base/decimal.cpp
  ${MX_ROOT}/base/panic.cpp ${MX_ROOT}/base/panic_win.cpp ${MX_ROOT}/base/alloc.cpp ${MX_ROOT}/base/alloc_win.cpp)
add_dependencies(host_native_win_tests mx_base)

# The export probe (win_probe.cmake) compiles native_host.cpp, which hands out
# the native substitutes: it needs their sources too. Deferred to the end of
# this folder, after every fragment has made its targets (the list is written
# into the call now: the fragment's variables are gone by then).
function(mx_native_sources_for_probe)
  if(TARGET host_export_probe_win_tests)
    target_sources(host_export_probe_win_tests PRIVATE ${ARGN})
  endif()
endfunction()
cmake_language(EVAL CODE "cmake_language(DEFER CALL mx_native_sources_for_probe ${mx_native_sources})")
