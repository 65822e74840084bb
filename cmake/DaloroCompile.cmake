# Warnings and sanitizers shared by every target of the project.

# Qt's signal and slot keywords as macros only (Q_SIGNALS, Q_SLOTS, Q_EMIT): the lowercase words
# clash with other libraries' names and hide what is a Qt macro.
add_compile_definitions(QT_NO_KEYWORDS)

add_library(daloro_warnings INTERFACE)
# -Wshadow=local is GCC's spelling; clang (the fuzz build) knows no such option and would say so
# for every file.
target_compile_options(daloro_warnings INTERFACE
  -Wall -Wextra $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local> -Wnon-virtual-dtor -Wimplicit-fallthrough
  $<$<BOOL:${DALORO_WERROR}>:-Werror>)

if(DALORO_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
endif()
