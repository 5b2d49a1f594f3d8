# The key-cap icon library input_icons_marlinox.gfx, generated from the
# key-cap names (${MX_GEN}/input_icons_marlinox.gfx): the installer embeds it,
# the runtime's tests load it. The generator draws with the system's own
# interpreter, which has the Debian packages (python3-pil, python3-yaswfp)
# even where another python3 comes first on the path.
find_program(MX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT MX_DEBIAN_PYTHON)
  set(MX_DEBIAN_PYTHON ${Python3_EXECUTABLE})
endif()
set(MX_ICON_LIBRARY ${MX_GEN}/input_icons_marlinox.gfx CACHE INTERNAL "the generated key-cap icon library")
set(mx_icon_names ${CMAKE_CURRENT_LIST_DIR}/keycaps/keycap_names.txt)
add_custom_command(OUTPUT ${MX_ICON_LIBRARY}
  COMMAND ${MX_DEBIAN_PYTHON} ${MX_ROOT}/tools/gen_icon_library.py movie
          --names ${mx_icon_names} --out ${MX_ICON_LIBRARY}
  DEPENDS ${MX_ROOT}/tools/gen_icon_library.py ${MX_ROOT}/tools/gen_keycap_names.py ${mx_icon_names}
  COMMENT "Generating the key-cap icon library"
  VERBATIM)
add_custom_target(mx_icon_library DEPENDS ${MX_ICON_LIBRARY})
add_dependencies(${mx_target} mx_icon_library)
if(NOT MX_WINDOWS AND NOT MX_FUZZ)
  add_test(NAME runtime.icon_library.structure
    COMMAND ${MX_DEBIAN_PYTHON} ${MX_ROOT}/tools/test_icon_library.py ${MX_ICON_LIBRARY} ${mx_icon_names})
endif()
