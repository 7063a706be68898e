# ORBTALLY_FUZZ=ON adds the libFuzzer targets of fuzz/ (clang only). The whole build is then
# instrumented for coverage feedback and built with AddressSanitizer and
# UndefinedBehaviorSanitizer, so the library code the targets call is fuzzed with feedback and any
# memory error or undefined behaviour ends the run with a report.
option(ORBTALLY_FUZZ "Build the libFuzzer targets of fuzz/ (clang only)" OFF)
if(ORBTALLY_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "ORBTALLY_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=address,undefined)
endif()
