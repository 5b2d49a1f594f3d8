# The system's font mapper on Windows is GDI.
if(MX_WINDOWS)
  target_link_libraries(${mx_target} PUBLIC gdi32)
endif()
