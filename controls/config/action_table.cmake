# The game's action table: the text compiled into the runtime and the hash
# array of the stand-in game, both generated from the data files beside it.
# Targets that include standin_action_hashes.h depend on mx_action_table.
set(mx_action_table_inputs
  ${CMAKE_CURRENT_LIST_DIR}/action_names.tsv
  ${CMAKE_CURRENT_LIST_DIR}/unnamed_action_hashes.tsv)
set(mx_action_table_outputs
  ${MX_GEN}/action_table_text.h
  ${MX_GEN}/standin_action_hashes.h)
add_custom_command(
  OUTPUT ${mx_action_table_outputs}
  COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/gen_action_table.py
          --names ${CMAKE_CURRENT_LIST_DIR}/action_names.tsv
          --unnamed ${CMAKE_CURRENT_LIST_DIR}/unnamed_action_hashes.tsv
          --text-header ${MX_GEN}/action_table_text.h
          --standin-header ${MX_GEN}/standin_action_hashes.h
  DEPENDS ${MX_ROOT}/tools/gen_action_table.py ${mx_action_table_inputs}
  COMMENT "Generating the game's action table"
  VERBATIM)
add_custom_target(mx_action_table DEPENDS ${mx_action_table_outputs})
add_dependencies(${mx_target} mx_action_table)
