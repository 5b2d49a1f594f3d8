# The key-cap icon library the installer carries (ICON_LIBRARY): the movie
# file the build provides, embedded as ${MX_GEN}/installer/icon_library_bytes.h.
# Until the release's key-cap art is here, the movie is a generated stand-in.

set(mx_icon_tool ${MX_ROOT}/tools/gen_icon_library.py)
set(mx_icon_movie ${MX_GEN}/installer/input_icons_marlinox.gfx)
set(mx_icon_header ${MX_GEN}/installer/icon_library_bytes.h)

add_custom_command(OUTPUT ${mx_icon_movie}
  COMMAND ${Python3_EXECUTABLE} ${mx_icon_tool} movie --out ${mx_icon_movie}
  DEPENDS ${mx_icon_tool}
  COMMENT "stand-in key-cap icon library"
  VERBATIM)
add_custom_command(OUTPUT ${mx_icon_header}
  COMMAND ${Python3_EXECUTABLE} ${mx_icon_tool} embed --movie ${mx_icon_movie} --out ${mx_icon_header}
  DEPENDS ${mx_icon_tool} ${mx_icon_movie}
  VERBATIM)
target_sources(${mx_target} PRIVATE ${mx_icon_header})
