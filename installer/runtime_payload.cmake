# The size and digest of this release's runtime file, generated from the
# marlinox.dll this tree builds into ${MX_GEN}/installer/runtime_dll_identity.h.
# Builds without the DLL (the host build) get the generator's placeholder,
# which no file can match; tests hand their own identities in.

set(mx_runtime_identity_header ${MX_GEN}/installer/runtime_dll_identity.h)
set(mx_runtime_identity_tool ${MX_ROOT}/tools/gen_runtime_payload.py)

# Runs at the end of the top-level directory: the DLL's target may be
# defined after the installer's (or not at all yet).
function(mx_wire_runtime_identity installer_target header tool)
  if(TARGET marlinox_runtime)
    add_custom_command(OUTPUT ${header}
      COMMAND ${Python3_EXECUTABLE} ${tool} --dll $<TARGET_FILE:marlinox_runtime> --out ${header}
      DEPENDS marlinox_runtime $<TARGET_FILE:marlinox_runtime> ${tool}
      COMMENT "runtime identity from marlinox.dll"
      VERBATIM)
  else()
    message(STATUS "installer: no marlinox_runtime target; the runtime identity is a placeholder")
    add_custom_command(OUTPUT ${header}
      COMMAND ${Python3_EXECUTABLE} ${tool} --placeholder --out ${header}
      DEPENDS ${tool}
      VERBATIM)
  endif()
  add_custom_target(mx_runtime_identity DEPENDS ${header})
  add_dependencies(${installer_target} mx_runtime_identity)
endfunction()

if(MX_WINDOWS)
  cmake_language(EVAL CODE "
    cmake_language(DEFER DIRECTORY [[${CMAKE_SOURCE_DIR}]] CALL mx_wire_runtime_identity
      [[${mx_target}]] [[${mx_runtime_identity_header}]] [[${mx_runtime_identity_tool}]])")
else()
  add_custom_command(OUTPUT ${mx_runtime_identity_header}
    COMMAND ${Python3_EXECUTABLE} ${mx_runtime_identity_tool} --placeholder --out ${mx_runtime_identity_header}
    DEPENDS ${mx_runtime_identity_tool}
    VERBATIM)
  target_sources(${mx_target} PRIVATE ${mx_runtime_identity_header})
endif()
