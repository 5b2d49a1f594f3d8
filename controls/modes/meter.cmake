# The pressure meter's generated parts: its font's outlines
# (${MX_GEN}/meter_font_glyphs.h, from tools/gen_meter_font.py).
set(mx_meter_font ${MX_GEN}/meter_font_glyphs.h)
add_custom_command(OUTPUT ${mx_meter_font}
  COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/gen_meter_font.py --out ${mx_meter_font}
  DEPENDS ${MX_ROOT}/tools/gen_meter_font.py ${MX_ROOT}/tools/genfile.py
  COMMENT "Generating the pressure meter's font"
  VERBATIM)
add_custom_target(mx_meter_font DEPENDS ${mx_meter_font})
add_dependencies(${mx_target} mx_meter_font)
