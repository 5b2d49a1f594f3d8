# The host (Linux) build: portable code, tests, benchmarks, fuzzing.
enable_testing()
include(GoogleTest)

if(NOT MX_FUZZ)
  find_package(GTest REQUIRED)
  find_package(benchmark REQUIRED)
endif()

add_compile_options(-Wall -Wextra -Wno-unused-parameter)
if(MX_SANITIZE)
  # GCC's undefined-behaviour group leaves out float-to-integer conversions
  # out of range; they are named here.
  add_compile_options(-fsanitize=address,undefined,float-cast-overflow
                      -fno-sanitize-recover=undefined,float-cast-overflow -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined,float-cast-overflow)
endif()
if(MX_FUZZ)
  # Coverage instrumentation for all code, so the fuzzers see inside the libraries.
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()

# Host builds compile runtime code as ordinary code.
function(mx_dll_code target)
endfunction()
