# Helpers that keep every folder's CMakeLists short. Sources are globbed per folder, so adding a
# file to a folder needs no CMake edit (re-run the configure step, which the build does itself).

# daloro_library(<area> [LINKS <public deps>...] [PRIVATE_LINKS <deps>...])
# Builds src/<area>/**.cpp into the static library daloro_<area> with the alias Daloro::<area>.
# Headers are included as "<area>/<Name>.h" from the src/ root.
function(daloro_library area)
  cmake_parse_arguments(ARG "" "" "LINKS;PRIVATE_LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  set(cpp ${sources})
  list(FILTER cpp INCLUDE REGEX "\\.cpp$")
  if(NOT cpp)
    # Headers only so far: an interface library, so that others can already depend on it.
    add_library(daloro_${area} INTERFACE)
    target_include_directories(daloro_${area} INTERFACE ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(daloro_${area} INTERFACE ${ARG_LINKS})
  else()
    add_library(daloro_${area} STATIC ${sources})
    target_include_directories(daloro_${area} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_link_libraries(daloro_${area} PUBLIC ${ARG_LINKS} PRIVATE daloro_warnings ${ARG_PRIVATE_LINKS})
  endif()
  add_library(Daloro::${area} ALIAS daloro_${area})
endfunction()

# daloro_emulator(<name> [LINKS <deps>...])
# tools/emulators/<name>: everything but main.cpp becomes the library daloro_emu_<name>
# (Daloro::emu_<name>, used in-process by tests); main.cpp, when present, the program
# daloro-<name>-emulator that scripts/run starts.
function(daloro_emulator name)
  cmake_parse_arguments(ARG "" "" "LINKS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  list(FILTER sources EXCLUDE REGEX "/main\\.cpp$")
  if(NOT sources)
    return()
  endif()
  add_library(daloro_emu_${name} STATIC ${sources})
  add_library(Daloro::emu_${name} ALIAS daloro_emu_${name})
  target_include_directories(daloro_emu_${name} PUBLIC ${PROJECT_SOURCE_DIR}/tools/emulators)
  target_link_libraries(daloro_emu_${name} PUBLIC ${ARG_LINKS} PRIVATE daloro_warnings)
  if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    add_executable(daloro-${name}-emulator ${CMAKE_CURRENT_SOURCE_DIR}/main.cpp)
    target_link_libraries(daloro-${name}-emulator PRIVATE daloro_emu_${name} daloro_warnings)
  endif()
endfunction()

# daloro_test(<name> [GUI] [X11] [DIRECTORY <dir>] [EXCLUDE <dirs>...] [RESOURCE_LOCK <name>] [LIBS <deps>...])
# The sources of tests/<area>/ (or of its sub-folder DIRECTORY, less its sub-folders EXCLUDE)
# become the executable test_<name>; every GoogleTest case is its own ctest test. GUI gives the
# test a QApplication instead of a QCoreApplication; X11 one on the X server of scripts/test
# (DALORO_TEST_X11_DISPLAY), offscreen without it. RESOURCE_LOCK keeps the cases from running at
# the same time as any other test that holds the same lock (a shared service they change).
function(daloro_test name)
  cmake_parse_arguments(ARG "GUI;X11" "DIRECTORY;RESOURCE_LOCK" "EXCLUDE;LIBS" ${ARGN})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(ARG_DIRECTORY)
    set(dir ${dir}/${ARG_DIRECTORY})
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "^${dir}/${excluded}/")
  endforeach()
  if(NOT sources)
    return()
  endif()
  add_executable(test_${name} ${sources})
  if(ARG_X11)
    set(main daloro_test_main_x11)
  elseif(ARG_GUI)
    set(main daloro_test_main_gui)
  else()
    set(main daloro_test_main)
  endif()
  target_link_libraries(test_${name} PRIVATE ${main} ${ARG_LIBS} daloro_warnings)
  set(properties ENVIRONMENT "QT_QPA_PLATFORM=offscreen" TIMEOUT 300)
  if(ARG_RESOURCE_LOCK)
    list(APPEND properties RESOURCE_LOCK ${ARG_RESOURCE_LOCK})
  endif()
  if(ARG_X11)
    # libxkbcommon-x11 hands strndup buffers that are not NUL-terminated, which is valid but trips
    # AddressSanitizer's strict string checks at every start on X11.
    list(APPEND properties ENVIRONMENT_MODIFICATION "ASAN_OPTIONS=string_append::strict_string_checks=0")
  endif()
  gtest_discover_tests(test_${name}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# daloro_bench(<area> [LIBS <deps>...])
# bench/<area>/*.cpp become the Google Benchmark program bench_<area>, with the shared main (a
# QCoreApplication around the benchmarks) and bench/support.
function(daloro_bench area)
  cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(bench_${area} ${sources})
  target_link_libraries(bench_${area} PRIVATE daloro_bench_main daloro_bench_support ${ARG_LIBS}
                                              daloro_warnings)
endfunction()

# daloro_check_layers(MODEL <areas>...)
# The link graph between the area libraries is the architecture, so configuring fails when it
# breaks: when the areas link each other in a cycle (a library lower down needing one above it,
# such as the assistant's value types needing the backend that needs the transcript that carries
# them), or when a model area reaches, directly or through another area, a desktop library (Qt Gui,
# QtKeychain, the sound server, or the platform and ui areas that hold them).
function(daloro_check_layers)
  cmake_parse_arguments(ARG "" "" "MODEL" ${ARGN})
  set(forbidden "^(Qt6::(Gui|Widgets|Quick|Multimedia)|Qt6Keychain::.*|Daloro::(platform|ui|app)|PkgConfig::.*(PULSE|ESPEAK|SECRET|PACKAGEKIT).*)$")
  set(areas "")
  foreach(area IN LISTS DALORO_SOURCE_AREAS)
    if(TARGET daloro_${area})
      list(APPEND areas ${area})
    endif()
  endforeach()
  # Direct links of each area: the other areas and the outside libraries.
  foreach(area IN LISTS areas)
    get_target_property(type daloro_${area} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
      get_target_property(links daloro_${area} INTERFACE_LINK_LIBRARIES)
    else()
      get_target_property(links daloro_${area} LINK_LIBRARIES)
    endif()
    set(deps_${area} "")
    set(outside_${area} "")
    foreach(link IN LISTS links)
      if(link MATCHES "^Daloro::(.+)$" AND CMAKE_MATCH_1 IN_LIST areas)
        list(APPEND deps_${area} ${CMAKE_MATCH_1})
      endif()
      list(APPEND outside_${area} ${link})
    endforeach()
  endforeach()
  # Depth-first walk from every area: a path that comes back to an area on it is a cycle; every
  # library reachable from a model area must be allowed there.
  foreach(start IN LISTS areas)
    set(stack ${start})
    set(paths ${start})
    set(seen "")
    while(stack)
      list(POP_BACK stack area)
      list(POP_BACK paths path)
      foreach(link IN LISTS outside_${area})
        if(start IN_LIST ARG_MODEL AND link MATCHES "${forbidden}")
          message(FATAL_ERROR "The model library ${start} must not reach ${link} (through ${path})")
        endif()
      endforeach()
      foreach(dep IN LISTS deps_${area})
        if(dep STREQUAL start)
          message(FATAL_ERROR "The area libraries link in a cycle: ${path}->${dep}")
        endif()
        if(NOT dep IN_LIST seen)
          list(APPEND seen ${dep})
          list(APPEND stack ${dep})
          list(APPEND paths "${path}->${dep}")
        endif()
      endforeach()
    endwhile()
  endforeach()
endfunction()
