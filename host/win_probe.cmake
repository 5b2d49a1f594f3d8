# Under Wine: the export lookup of the bound-function layer against the
# system's GetProcAddress, on the modules the process really has loaded.
if(NOT MX_WINDOWS)
  return()
endif()
mx_windows_gtest(host_export_probe_win_tests SOURCES
  ${MX_ROOT}/host/tests_win/probe/find_export_probe.cpp
  ${MX_ROOT}/host/pe.cpp ${MX_ROOT}/host/win_fns.cpp ${MX_ROOT}/host/native_host.cpp
  ${MX_ROOT}/base/text.cpp ${MX_ROOT}/base/panic.cpp ${MX_ROOT}/base/panic_win.cpp
  ${MX_ROOT}/base/alloc.cpp ${MX_ROOT}/base/alloc_win.cpp)
add_dependencies(host_export_probe_win_tests mx_base)
