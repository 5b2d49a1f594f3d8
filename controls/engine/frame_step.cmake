# The per-frame step's hand-offs and its stages' parameter order, checked by
# tools/check-frame-step as the head of controls/engine/frame_step.cpp sets
# them out. Runs again whenever the file or a header that may declare a
# result or a stage changes.
file(GLOB_RECURSE mx_frame_step_headers CONFIGURE_DEPENDS ${MX_ROOT}/controls/*.h)
set(mx_frame_step_stamp ${CMAKE_CURRENT_BINARY_DIR}/frame_step_check.stamp)
add_custom_command(OUTPUT ${mx_frame_step_stamp}
  COMMAND ${Python3_EXECUTABLE} ${MX_ROOT}/tools/check-frame-step --root ${MX_ROOT}
          --file controls/engine/frame_step.cpp --results controls --stamp ${mx_frame_step_stamp}
  DEPENDS ${MX_ROOT}/tools/check-frame-step ${MX_ROOT}/controls/engine/frame_step.cpp ${mx_frame_step_headers}
  COMMENT "Checking the per-frame step's hand-offs"
  VERBATIM)
add_custom_target(${mx_target}_frame_step DEPENDS ${mx_frame_step_stamp})
add_dependencies(${mx_target} ${mx_target}_frame_step)
