# The installer is a program of the window kind: started from Explorer it
# opens no console; the command line attaches to its parent's console.
if(MX_WINDOWS)
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${CMAKE_CURRENT_SOURCE_DIR}]] CALL
      target_link_options marlinox-installer PRIVATE -mwindows)")
endif()
