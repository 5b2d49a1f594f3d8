# Host tests of the stand-ins (the fake game image).
if(NOT MX_WINDOWS AND NOT MX_FUZZ)
  mx_checks(standin ${CMAKE_CURRENT_SOURCE_DIR} mx_standin_host)
endif()
