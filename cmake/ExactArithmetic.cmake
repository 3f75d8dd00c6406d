# Refuses, at configure time, a build in which the renderer's arithmetic
# would not be exact: a target that is not x86-64, fast-math, or (clang) a
# floating-point exception mode other than "ignore", under which the
# compiler may move floating-point work across the reads of the x87 status
# flags. core/arithmetic_contract.h refuses the first two again for
# every file that computes, whatever flags reach it later.

function(moravel_check_exact_arithmetic)
  set(flags "${CMAKE_CXX_FLAGS}")
  if(CMAKE_BUILD_TYPE)
    string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
    string(APPEND flags " ${CMAKE_CXX_FLAGS_${config}}")
  endif()

  # Named on the command line: refused even where the project's own
  # -fno-fast-math would undo it, so that nobody believes it is in effect.
  if(flags MATCHES "(^| )(-ffast-math|-Ofast|-funsafe-math-optimizations|-ffinite-math-only|-fassociative-math|-freciprocal-math)( |$)")
    message(FATAL_ERROR "Moravel's arithmetic must be exact: ${CMAKE_MATCH_2} is not allowed in the compiler flags")
  endif()

  # The compiler's own view of the flags, as the sources see it.
  separate_arguments(flag_list UNIX_COMMAND "${flags} -ffp-contract=off -fno-fast-math")
  if(CMAKE_CXX_COMPILER_TARGET)
    list(APPEND flag_list "--target=${CMAKE_CXX_COMPILER_TARGET}")
  endif()
  set(probe "${CMAKE_CURRENT_BINARY_DIR}/CMakeFiles/moravel_exact_arithmetic_probe.cpp")
  file(WRITE "${probe}" "#include \"core/arithmetic_contract.h\"\nlong double product(long double a, long double b) { return a * b; }\n")
  execute_process(
    COMMAND ${CMAKE_CXX_COMPILER} ${flag_list} -std=c++20 -I${PROJECT_SOURCE_DIR} -fsyntax-only "${probe}"
    RESULT_VARIABLE failed OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(failed)
    message(FATAL_ERROR "Moravel's arithmetic cannot be exact with this compiler and these flags:\n${out}")
  endif()

  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    execute_process(
      COMMAND ${CMAKE_CXX_COMPILER} ${flag_list} -std=c++20 -I${PROJECT_SOURCE_DIR} -S -emit-llvm -o - "${probe}"
      RESULT_VARIABLE failed OUTPUT_VARIABLE ir ERROR_VARIABLE out)
    if(failed)
      message(FATAL_ERROR "Could not check the floating-point exception mode:\n${out}")
    endif()
    if(ir MATCHES "fpexcept\\.(maytrap|strict)")
      message(FATAL_ERROR "Moravel's arithmetic must be exact: the floating-point exception behaviour is "
                          "\"${CMAKE_MATCH_1}\", which may move floating-point work across the reads of the "
                          "x87 status flags; build with the default (-ffp-exception-behavior=ignore)")
    endif()
  endif()
endfunction()

moravel_check_exact_arithmetic()
