# The template check refuses what it must: each case of
# tests/build_errors/format_templates.cpp is compiled on its own and must fail
# with the fault named; the `fine` case must compile.
if(MX_WINDOWS OR MX_FUZZ)
  return()
endif()
set(mx_template_cases
  placeholder_without_argument=a_placeholder_has_no_argument
  argument_without_placeholder=an_argument_has_no_placeholder
  literal_without_its_argument=a_placeholder_has_no_argument
  hex_of_a_float=hexadecimal_of_a_value_that_is_no_integer
  precision_of_an_integer=a_precision_for_a_value_without_decimals
  sign_of_a_text=a_sign_hash_or_zero_flag_for_a_value_that_is_no_number
  lone_brace=a_lone_closing_brace_needs_doubling
  unclosed_placeholder=a_placeholder_is_never_closed
  malformed_placeholder=a_placeholder_is_malformed
  index_beyond_the_arguments=a_placeholder_has_no_argument)
set(mx_template_fixture ${CMAKE_CURRENT_LIST_DIR}/tests/build_errors/format_templates.cpp)
set(mx_template_compile ${CMAKE_CXX_COMPILER} -std=c++20 -fsyntax-only -I${MX_ROOT} ${mx_template_fixture})
add_test(NAME base.format_template_check.a_matching_template_compiles
  COMMAND ${mx_template_compile} -DMX_CASE_fine)
foreach(pair ${mx_template_cases})
  string(REPLACE "=" ";" pair ${pair})
  list(GET pair 0 case)
  list(GET pair 1 fault)
  add_test(NAME base.format_template_check.refuses_${case}
    COMMAND ${mx_template_compile} -DMX_CASE_${case})
  set_tests_properties(base.format_template_check.refuses_${case} PROPERTIES
    PASS_REGULAR_EXPRESSION "format_error::${fault}")
endforeach()
