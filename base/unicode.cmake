# The Unicode tables of base/text.cpp (White_Space, upper-case mappings),
# generated at build time from the Unicode character database that Debian's
# unicode-data package installs.

set(MX_UNICODE_DIR /usr/share/unicode CACHE PATH "folder of the Unicode character database files")
set(mx_unicode_inputs
  ${MX_UNICODE_DIR}/PropList.txt
  ${MX_UNICODE_DIR}/UnicodeData.txt
  ${MX_UNICODE_DIR}/SpecialCasing.txt)
foreach(f ${mx_unicode_inputs})
  if(NOT EXISTS ${f})
    message(FATAL_ERROR "${f} not found: install the unicode-data package or set MX_UNICODE_DIR")
  endif()
endforeach()

add_custom_command(
  OUTPUT ${MX_GEN}/unicode_tables.h
  COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/gen_unicode_tables.py ${MX_UNICODE_DIR} ${MX_GEN}/unicode_tables.h
  DEPENDS ${MX_ROOT}/tools/gen_unicode_tables.py ${mx_unicode_inputs}
  COMMENT "Generating unicode_tables.h"
  VERBATIM)
add_custom_target(${mx_target}_unicode_tables DEPENDS ${MX_GEN}/unicode_tables.h)
add_dependencies(${mx_target} ${mx_target}_unicode_tables)
