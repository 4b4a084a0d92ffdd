# libFuzzer targets (fuzz/): clang only. Every module is built with the fuzzer's coverage
# instrumentation so that the loaders under test guide the search; add -DSOLVANE_SANITIZE=ON to
# catch memory and undefined-behaviour faults as they happen.
option(SOLVANE_FUZZ "Build the libFuzzer targets under fuzz/ (needs clang)" OFF)
if(SOLVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "SOLVANE_FUZZ needs clang (libFuzzer); configure with "
                        "-DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # Before clang 17, the function-type check and coverage instrumentation together fail on every
  # coroutine ("Cannot represent a difference across sections"), so the fuzz build goes without
  # that one check (GCC's sanitizer, which the tests use, has none).
  if(SOLVANE_SANITIZE AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 17)
    add_compile_options(-fno-sanitize=function)
  endif()
endif()
