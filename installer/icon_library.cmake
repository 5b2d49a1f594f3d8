# The key-cap icon library the installer carries (ICON_LIBRARY): the runtime's
# build generates the movie (runtime/icon_library.cmake); it is embedded here
# as ${MX_GEN}/installer/icon_library_bytes.h.

set(mx_icon_tool ${MX_ROOT}/tools/gen_icon_library.py)
set(mx_icon_header ${MX_GEN}/installer/icon_library_bytes.h)

add_custom_command(OUTPUT ${mx_icon_header}
  COMMAND ${Python3_EXECUTABLE} ${mx_icon_tool} embed --movie ${MX_ICON_LIBRARY} --out ${mx_icon_header}
  DEPENDS ${mx_icon_tool} ${MX_ICON_LIBRARY}
  VERBATIM)
target_sources(${mx_target} PRIVATE ${mx_icon_header})
add_dependencies(${mx_target} mx_icon_library)
