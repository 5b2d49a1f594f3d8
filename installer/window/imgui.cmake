# The installer's window: the GUI toolkit and everything drawn with it, in a
# library of its own so that the installer's core library, and the tests of
# everything without a window, need neither the toolkit nor a display.
#
# Host build: Debian's libimgui-dev (with its GLFW and OpenGL 3 backends,
# and libstb-dev), GLFW and Mesa. Windows build: the toolkit's own sources from Debian's
# source package (tools/fetch-imgui-source puts them into the build folder)
# with its Win32 and OpenGL 3 backends.

if(MX_FUZZ)
  return()
endif()

# The window's sources are this folder's; its checks' programs lie in checks/.
mx_sources(mx_window_sources ${CMAKE_CURRENT_LIST_DIR})
list(FILTER mx_window_sources EXCLUDE REGEX "/installer/window/checks/")

if(MX_WINDOWS)
  set(MX_IMGUI_SOURCE_DIR ${CMAKE_BINARY_DIR}/imgui/imgui-src CACHE PATH "the GUI toolkit's sources")
  if(NOT EXISTS ${MX_IMGUI_SOURCE_DIR}/imgui.cpp)
    message(STATUS "installer: fetching the GUI toolkit's sources")
    execute_process(COMMAND ${MX_ROOT}/tools/fetch-imgui-source ${CMAKE_BINARY_DIR}/imgui
      RESULT_VARIABLE mx_fetch_result)
    if(NOT mx_fetch_result EQUAL 0 OR NOT EXISTS ${MX_IMGUI_SOURCE_DIR}/imgui.cpp)
      message(FATAL_ERROR "installer: no GUI toolkit sources in ${MX_IMGUI_SOURCE_DIR} "
        "(tools/fetch-imgui-source ${CMAKE_BINARY_DIR}/imgui)")
    endif()
  endif()
  set(s ${MX_IMGUI_SOURCE_DIR})
  add_library(mx_imgui STATIC
    ${s}/imgui.cpp ${s}/imgui_draw.cpp ${s}/imgui_tables.cpp ${s}/imgui_widgets.cpp
    ${s}/backends/imgui_impl_win32.cpp ${s}/backends/imgui_impl_opengl3.cpp)
  target_include_directories(mx_imgui SYSTEM PUBLIC ${s} ${s}/backends)
  # The toolkit's own code is not ours to warn about.
  target_compile_options(mx_imgui PRIVATE -w)
  target_link_libraries(mx_imgui PUBLIC opengl32 gdi32 dwmapi imm32 user32)
else()
  find_path(MX_IMGUI_INCLUDE_DIR imgui.h PATH_SUFFIXES imgui REQUIRED)
  find_library(MX_IMGUI_LIBRARY imgui REQUIRED)
  # Debian's toolkit rasterises with the distribution's stb library.
  find_library(MX_STB_LIBRARY stb REQUIRED)
  find_package(glfw3 REQUIRED)
  find_package(OpenGL REQUIRED)
  add_library(mx_imgui INTERFACE)
  target_include_directories(mx_imgui SYSTEM INTERFACE ${MX_IMGUI_INCLUDE_DIR} ${MX_IMGUI_INCLUDE_DIR}/backends)
  target_link_libraries(mx_imgui INTERFACE ${MX_IMGUI_LIBRARY} ${MX_STB_LIBRARY} glfw OpenGL::GL ${CMAKE_DL_LIBS})
endif()

add_library(mx_installer_window STATIC ${mx_window_sources})
# (Fragments are included inside a function; the deferred call below runs later.)
set_property(GLOBAL PROPERTY MX_INSTALLER_WINDOW_SOURCES ${mx_window_sources})
target_link_libraries(mx_installer_window PUBLIC ${mx_target} mx_imgui)
if(MX_WINDOWS)
  target_link_libraries(mx_installer_window PUBLIC ole32 uuid shell32)
endif()

# The program links the window once its target exists (defined after the fragments).
function(mx_link_installer_window)
  if(TARGET marlinox-installer)
    target_link_libraries(marlinox-installer PRIVATE mx_installer_window)
  endif()
  if(TARGET installer_bench)
    target_link_libraries(installer_bench PRIVATE mx_installer_window)
  endif()
  # The installer built with the stand-in game's identity gets a window of its own build.
  if(TARGET mx_installer_standin AND TARGET mx_installer_standin_lib)
    get_property(sources GLOBAL PROPERTY MX_INSTALLER_WINDOW_SOURCES)
    add_library(mx_installer_standin_window STATIC ${sources})
    target_link_libraries(mx_installer_standin_window PUBLIC mx_installer_standin_lib mx_imgui ole32 uuid shell32)
    target_link_libraries(mx_installer_standin PRIVATE mx_installer_standin_window)
  endif()
endfunction()
cmake_language(DEFER CALL mx_link_installer_window)

include(${CMAKE_CURRENT_LIST_DIR}/checks/window_checks.cmake)
