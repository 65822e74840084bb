# Helpers that keep every folder's CMakeLists short. Sources are globbed per folder, so adding a
# file to a folder needs no CMake edit (re-run the configure step, which the build does itself).

# daloro_library(<area> [LINKS <public deps>...] [PRIVATE_LINKS <deps>...])
# Builds src/<area>/**.cpp into the library daloro_<area> with the alias Daloro::<area>: static,
# or shared with DALORO_SHARED_AREAS unless the area is in DALORO_STATIC_AREAS.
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
    if(DALORO_SHARED_AREAS AND NOT area IN_LIST DALORO_STATIC_AREAS)
      add_library(daloro_${area} SHARED ${sources})
    else()
      add_library(daloro_${area} STATIC ${sources})
    endif()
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

# daloro_bench(<area> [GUI] [LIBS <deps>...])
# bench/<area>/*.cpp (not its subfolders) become the Google Benchmark program bench_<area>, with the shared main (a
# QCoreApplication around the benchmarks; GUI: a QGuiApplication, offscreen unless QT_QPA_PLATFORM
# says otherwise or a display is there, for benchmarks that draw windows) and bench/support.
function(daloro_bench area)
  cmake_parse_arguments(ARG "GUI" "" "LIBS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT sources)
    return()
  endif()
  add_executable(bench_${area} ${sources})
  set(main daloro_bench_main)
  if(ARG_GUI)
    set(main daloro_bench_main_gui)
  endif()
  target_link_libraries(bench_${area} PRIVATE ${main} daloro_bench_support ${ARG_LIBS} daloro_warnings)
endfunction()

# daloro_check_layers(MODEL <areas>... VIEWS <areas>... DESKTOP <areas>... ROOT <areas>...)
# The link graph between the area libraries is the architecture, so configuring fails when it
# breaks. Every area of DALORO_SOURCE_AREAS that has a library sits in one layer:
# - MODEL areas hold the program's logic: they reach no view, desktop or root area and none of the
#   desktop's libraries (Qt Gui and above, the keyring, the sound server, xcb, ...);
# - VIEWS areas hold the views: Qt Gui and Quick, but no desktop or root area and none of the
#   desktop's system libraries;
# - DESKTOP areas implement the model's interfaces over the desktop, and are the only ones that
#   link its system libraries (xcb, libpulse, espeak-ng, QtKeychain, ...);
# - ROOT areas compose the program and may reach every other area, but the system libraries only
#   through a desktop area.
# The areas must not link each other in a cycle (a library lower down needing one above it). And
# since every area's headers are included from the one src/ root, the sources are read too: an
# area may include only the headers of areas it reaches through its links, and a system library's
# headers only where that library is linked (directly, or publicly through an area it reaches),
# so that no include crosses the graph behind its back. The whole check takes about a tenth of a
# second over some 320 files (tests/layers plants faults in a small tree and sees it fail).
function(daloro_check_layers)
  set(layers MODEL VIEWS DESKTOP ROOT)
  cmake_parse_arguments(ARG "" "" "${layers}" ${ARGN})
  # What each layer must not reach (the ROOT reaches everything), and the desktop's system
  # libraries, which only DESKTOP areas link.
  set(system "PkgConfig::.*(PULSE|ESPEAK|SECRET|PACKAGEKIT|XCB|X11).*|Qt6Keychain::.*")
  set(desktop_qt "Qt6::(Gui|Widgets|Quick|Qml|Multimedia)")
  set(areas "")
  foreach(area IN LISTS DALORO_SOURCE_AREAS)
    if(TARGET daloro_${area})
      list(APPEND areas ${area})
      set(layer_${area} "")
      foreach(layer IN LISTS layers)
        if(area IN_LIST ARG_${layer})
          set(layer_${area} ${layer})
        endif()
      endforeach()
      if(NOT layer_${area})
        message(FATAL_ERROR "The area ${area} has no layer: name it in daloro_check_layers")
      endif()
    endif()
  endforeach()
  # The areas of the layers above each one, as regular expressions over link names.
  set(uppers_MODEL VIEWS DESKTOP ROOT)
  set(uppers_VIEWS DESKTOP ROOT)
  set(uppers_DESKTOP VIEWS ROOT)
  foreach(layer MODEL VIEWS DESKTOP)
    set(above_areas "")
    foreach(upper IN LISTS uppers_${layer})
      list(APPEND above_areas ${ARG_${upper}})
    endforeach()
    list(JOIN above_areas "|" above_areas)
    set(above_${layer} "^Daloro::(${above_areas})$")
  endforeach()
  set(not_in_MODEL "^(${desktop_qt}|${system})$|${above_MODEL}")
  set(not_in_VIEWS "^(${system})$|${above_VIEWS}")
  set(not_in_DESKTOP "${above_DESKTOP}")
  # Direct links of each area (the other areas and the outside libraries), and the outside
  # libraries it passes on to those that link it (its public ones).
  foreach(area IN LISTS areas)
    get_target_property(type daloro_${area} TYPE)
    get_target_property(public daloro_${area} INTERFACE_LINK_LIBRARIES)
    if(type STREQUAL "INTERFACE_LIBRARY")
      set(links ${public})
    else()
      get_target_property(links daloro_${area} LINK_LIBRARIES)
    endif()
    set(deps_${area} "")
    set(outside_${area} "")
    set(public_${area} "")
    foreach(link IN LISTS links)
      if(link MATCHES "^Daloro::(.+)$" AND CMAKE_MATCH_1 IN_LIST areas)
        list(APPEND deps_${area} ${CMAKE_MATCH_1})
      endif()
      list(APPEND outside_${area} ${link})
      if(link MATCHES "^${system}$" AND NOT layer_${area} STREQUAL "DESKTOP")
        message(FATAL_ERROR "The ${layer_${area}} library ${area} links ${link}: only the desktop's areas (${ARG_DESKTOP}) link its system libraries")
      endif()
    endforeach()
    foreach(link IN LISTS public)
      if(link AND NOT link MATCHES "^\\$<LINK_ONLY:")
        list(APPEND public_${area} ${link})
      endif()
    endforeach()
  endforeach()
  # Depth-first walk from every area: a path that comes back to an area on it is a cycle; every
  # library reachable from an area must be allowed in its layer.
  foreach(start IN LISTS areas)
    set(stack ${start})
    set(paths ${start})
    set(seen "")
    set(visible_${start} ${outside_${start}})
    while(stack)
      list(POP_BACK stack area)
      list(POP_BACK paths path)
      if(DEFINED not_in_${layer_${start}})
        foreach(link IN LISTS outside_${area})
          if(link MATCHES "${not_in_${layer_${start}}}")
            message(FATAL_ERROR "The ${layer_${start}} library ${start} must not reach ${link} (through ${path})")
          endif()
        endforeach()
      endif()
      foreach(dep IN LISTS deps_${area})
        if(dep STREQUAL start)
          message(FATAL_ERROR "The area libraries link in a cycle: ${path}->${dep}")
        endif()
        if(NOT dep IN_LIST seen)
          list(APPEND seen ${dep})
          list(APPEND stack ${dep})
          list(APPEND paths "${path}->${dep}")
          list(APPEND visible_${start} ${public_${dep}})
        endif()
      endforeach()
    endwhile()
    set(reach_${start} ${seen})
  endforeach()
  # The outside libraries whose headers are known by their include path, and the links that
  # provide them.
  set(header_prefixes xcb/ X11/ pulse/ espeak-ng/ qt6keychain/ unicode/ soxr.h simdjson.h kissfft/
                      QtGui/ QtWidgets/ QtQuick/ QtQml/ QtDBus/ QtNetwork/ QtWebSockets/)
  set(header_libs "^PkgConfig::XCB$" "^PkgConfig::X11$" "^PkgConfig::PULSE$" "^PkgConfig::ESPEAK$"
                  "^Qt6Keychain::" "^ICU::" "^PkgConfig::SOXR$" "^simdjson::" "kissfft" "^Qt6::Gui$"
                  "^Qt6::Widgets$" "^Qt6::Quick$" "^Qt6::Qml$" "^Qt6::DBus$" "^Qt6::Network$"
                  "^Qt6::WebSockets$")
  foreach(area IN LISTS areas)
    get_target_property(dir daloro_${area} SOURCE_DIR)
    file(GLOB_RECURSE files ${dir}/*.h ${dir}/*.cpp)
    foreach(file IN LISTS files)
      file(STRINGS ${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
      foreach(line IN LISTS lines)
        if(NOT line MATCHES "#[ \t]*include[ \t]*[<\"]([^>\"]+)[>\"]")
          continue()
        endif()
        set(header ${CMAKE_MATCH_1})
        file(RELATIVE_PATH shown ${PROJECT_SOURCE_DIR} ${file})
        if(header MATCHES "^([^/]+)/" AND CMAKE_MATCH_1 IN_LIST areas)
          set(other ${CMAKE_MATCH_1})
          if(NOT other STREQUAL area AND NOT other IN_LIST reach_${area})
            message(FATAL_ERROR "${shown} includes ${header}, but ${area} does not link ${other}")
          endif()
          continue()
        endif()
        foreach(prefix lib IN ZIP_LISTS header_prefixes header_libs)
          string(FIND "${header}" "${prefix}" at)
          if(at EQUAL 0)
            set(found FALSE)
            foreach(link IN LISTS visible_${area})
              if(link MATCHES "${lib}")
                set(found TRUE)
                break()
              endif()
            endforeach()
            if(NOT found)
              string(REGEX REPLACE "[$^]" "" name "${lib}")
              message(FATAL_ERROR "${shown} includes <${header}>, but ${area} does not link its library (${name})")
            endif()
          endif()
        endforeach()
      endforeach()
    endforeach()
  endforeach()
endfunction()
