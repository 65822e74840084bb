# Warnings and sanitizers shared by every target of the project.
add_library(daloro_warnings INTERFACE)
target_compile_options(daloro_warnings INTERFACE
  -Wall -Wextra -Wshadow=local -Wnon-virtual-dtor -Wimplicit-fallthrough
  $<$<BOOL:${DALORO_WERROR}>:-Werror>)

if(DALORO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
