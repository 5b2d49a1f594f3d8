# The default marlinox.ini: one LF source, compiled into the runtime as it is
# and into the installer with CRLF line ends. Targets that include
# default_ini.h or default_ini_crlf.h depend on mx_default_ini.
set(mx_default_ini_source ${CMAKE_CURRENT_LIST_DIR}/default.ini)
set(mx_default_ini_outputs
  ${MX_GEN}/default_ini.h
  ${MX_GEN}/default_ini_crlf.h)
add_custom_command(
  OUTPUT ${mx_default_ini_outputs}
  COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/gen_default_ini.py
          --source ${mx_default_ini_source}
          --lf-header ${MX_GEN}/default_ini.h
          --crlf-header ${MX_GEN}/default_ini_crlf.h
  DEPENDS ${MX_ROOT}/tools/gen_default_ini.py ${mx_default_ini_source}
  COMMENT "Generating the default marlinox.ini headers"
  VERBATIM)
add_custom_target(mx_default_ini DEPENDS ${mx_default_ini_outputs})
add_dependencies(${mx_target} mx_default_ini)
