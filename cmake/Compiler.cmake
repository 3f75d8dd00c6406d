# Exact arithmetic: every rounding of the renderer is the x87 extended format's,
# so no contraction into fused multiply-adds and no fast-math.
add_compile_options(-ffp-contract=off -fno-fast-math -Wall -Wextra)
if(MORAVEL_WERROR)
  add_compile_options(-Werror)
endif()

if(MORAVEL_SANITIZE)
  add_compile_options(-fsanitize=${MORAVEL_SANITIZE} -fno-omit-frame-pointer -fno-sanitize-recover=all)
  add_link_options(-fsanitize=${MORAVEL_SANITIZE})
endif()
