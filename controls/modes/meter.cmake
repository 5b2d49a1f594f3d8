# The pressure meter's generated parts: its font's outlines
# (${MX_GEN}/meter_font_glyphs.h, tools/gen_meter_font.py) and its movie
# marlinox_meter (${MX_GEN}/marlinox_meter.gfx, embedded through
# ${MX_GEN}/meter_movie.h, tools/gen_meter_movie.py).
set(mx_meter_font ${MX_GEN}/meter_font_glyphs.h)
add_custom_command(OUTPUT ${mx_meter_font}
  COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/gen_meter_font.py --out ${mx_meter_font}
  DEPENDS ${MX_ROOT}/tools/gen_meter_font.py ${MX_ROOT}/tools/genfile.py
  COMMENT "Generating the pressure meter's font"
  VERBATIM)
set(mx_meter_movie ${MX_GEN}/marlinox_meter.gfx)
set(mx_meter_movie_header ${MX_GEN}/meter_movie.h)
add_custom_command(OUTPUT ${mx_meter_movie} ${mx_meter_movie_header}
  COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/gen_meter_movie.py
          --movie ${mx_meter_movie} --header ${mx_meter_movie_header}
  DEPENDS ${MX_ROOT}/tools/gen_meter_movie.py ${MX_ROOT}/tools/gen_icon_library.py
          ${MX_ROOT}/tools/gen_keycap_names.py ${MX_ROOT}/tools/genfile.py
  COMMENT "Generating the pressure meter's movie"
  VERBATIM)
add_custom_target(mx_meter_parts DEPENDS ${mx_meter_font} ${mx_meter_movie} ${mx_meter_movie_header})
add_dependencies(${mx_target} mx_meter_parts)
# The movie's checks read it with python3-yaswfp, a Debian package: the
# system's own interpreter has it even where another python3 comes first.
find_program(MX_DEBIAN_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT MX_DEBIAN_PYTHON)
  set(MX_DEBIAN_PYTHON ${Python3_EXECUTABLE})
endif()
if(NOT MX_WINDOWS AND NOT MX_FUZZ)
  add_test(NAME controls.meter_movie
    COMMAND ${MX_DEBIAN_PYTHON} ${MX_ROOT}/tools/test_meter_movie.py ${mx_meter_movie})
endif()
