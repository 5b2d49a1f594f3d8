# The native-host pointer readers against real display servers: the test
# executable is the host (its own Wayland or X connection, the libraries
# linked as the host's are), the runtime's readers attach to it. Kept apart
# from host_tests (a program of its own, in tests_pointer/), which must stay a
# process that never loaded libwayland.
if(MX_WINDOWS OR MX_FUZZ)
  return()
endif()
find_program(MX_WAYLAND_SCANNER wayland-scanner REQUIRED)
set(protocols /usr/share/wayland-protocols)
set(gen ${CMAKE_CURRENT_BINARY_DIR}/pointer_protocols)
file(MAKE_DIRECTORY ${gen})
set(generated)
foreach(protocol relative-pointer-unstable-v1=unstable/relative-pointer/relative-pointer-unstable-v1.xml
                 xdg-shell=stable/xdg-shell/xdg-shell.xml)
  string(REPLACE "=" ";" parts ${protocol})
  list(GET parts 0 stem)
  list(GET parts 1 xml)
  add_custom_command(OUTPUT ${gen}/${stem}-protocol.c ${gen}/${stem}-client-protocol.h
    COMMAND ${MX_WAYLAND_SCANNER} private-code ${protocols}/${xml} ${gen}/${stem}-protocol.c
    COMMAND ${MX_WAYLAND_SCANNER} client-header ${protocols}/${xml} ${gen}/${stem}-client-protocol.h
    DEPENDS ${protocols}/${xml})
  list(APPEND generated ${gen}/${stem}-protocol.c ${gen}/${stem}-client-protocol.h)
endforeach()
file(GLOB pointer_tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/tests_pointer/*.cpp)
add_executable(host_pointer_tests ${pointer_tests} ${generated})
target_include_directories(host_pointer_tests PRIVATE ${gen})
target_link_libraries(host_pointer_tests PRIVATE ${mx_target} mx_standin_host GTest::gtest_main
  wayland-client X11 Xi Xtst)
target_compile_definitions(host_pointer_tests PRIVATE MX_SOURCE_DIR="${MX_ROOT}" MX_BINARY_DIR="${CMAKE_BINARY_DIR}")
# Virtual displays started side by side can take the same number (one ends
# up without its socket): every test that starts one holds this lock.
gtest_discover_tests(host_pointer_tests TEST_PREFIX "host.pointer." DISCOVERY_MODE PRE_TEST
  PROPERTIES TIMEOUT 120 RESOURCE_LOCK mx_virtual_display)
mx_shuffled_run(host.pointer.all_tests_shuffled_in_one_process host_pointer_tests
  PROPERTIES RESOURCE_LOCK mx_virtual_display)

# The benchmark counts the process's allocations by standing in for malloc:
# not beside the sanitizer's own.
if(MX_SANITIZE)
  return()
endif()
file(GLOB pointer_benches CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/bench_pointer/*.cpp)
add_executable(host_pointer_bench ${pointer_benches})
target_link_libraries(host_pointer_bench PRIVATE ${mx_target} mx_standin_host benchmark::benchmark_main
  wayland-client X11)
if(MX_RUN_BENCH)
  add_test(NAME host.pointer.bench COMMAND host_pointer_bench --benchmark_min_time=0.05)
  set_tests_properties(host.pointer.bench PROPERTIES TIMEOUT 300 RESOURCE_LOCK mx_virtual_display)
endif()
