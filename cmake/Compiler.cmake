# Warnings and sanitizers, for every target of the project.
# For C++ only: the assembler is not a compiler and some of these it would
# call unused.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wall> $<$<COMPILE_LANGUAGE:CXX>:-Wextra>)
# g++ 12 at -O3 warns of overlapping copies inside libstdc++'s own string
# concatenation (a known false alarm of that release, GCC bug 105329).
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Wno-restrict>)
endif()
if(MORAVEL_WERROR)
  add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-Werror>)
endif()

if(MORAVEL_SANITIZE)
  add_compile_options(-fsanitize=${MORAVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MORAVEL_SANITIZE})
endif()

# Exact arithmetic: every rounding of the renderer is the x87 extended
# format's, so no contraction into fused multiply-adds and no fast-math.
# The targets that compute take these publicly: their headers hold inline
# arithmetic that is compiled wherever they are included.
function(moravel_exact_arithmetic target)
  target_compile_options(${target} PUBLIC $<$<COMPILE_LANGUAGE:CXX>:-ffp-contract=off>
                                           $<$<COMPILE_LANGUAGE:CXX>:-fno-fast-math>)
endfunction()
