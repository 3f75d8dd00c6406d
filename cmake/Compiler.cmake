# Warnings and sanitizers, for every target of the project.
add_compile_options(-Wall -Wextra)
if(MORAVEL_WERROR)
  add_compile_options(-Werror)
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
  target_compile_options(${target} PUBLIC -ffp-contract=off -fno-fast-math)
endfunction()
