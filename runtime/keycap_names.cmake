# The key-cap names: runtime/keycaps/keycap_names.txt, compiled in as the
# rows of KEYCAP_NAMES (${MX_GEN}/keycap_names_table.h).
set(mx_keycap_names_txt ${CMAKE_CURRENT_LIST_DIR}/keycaps/keycap_names.txt)
set(mx_keycap_names_header ${MX_GEN}/keycap_names_table.h)
add_custom_command(
  OUTPUT ${mx_keycap_names_header}
  COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/gen_keycap_names.py
          --names ${mx_keycap_names_txt} --out ${mx_keycap_names_header}
  DEPENDS ${MX_ROOT}/tools/gen_keycap_names.py ${mx_keycap_names_txt}
  COMMENT "Generating the key-cap names"
  VERBATIM)
add_custom_target(mx_keycap_names DEPENDS ${mx_keycap_names_header})
add_dependencies(${mx_target} mx_keycap_names)
