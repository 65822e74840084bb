# One case of the configure-time layering check (daloro_check_layers in cmake/DaloroTargets.cmake),
# run in CMake's script mode: writes a small tree of five areas laid out as the program's are
# (model areas core and session, the views ui, the desktop's platform over xcb, the root app), plants
# one fault in it, configures it, and checks that the configure fails with the expected message (or
# passes, for the tree as laid out).
#
#   cmake -DSOURCE=<repository> -DWORK=<folder> -DCASE=<name> [-DINCLUDE=<file>:<line>]
#         [-DLINK=<area>=<target>] [-DAREA=<extra area>] [-DFAILS=<message>] -P LayerCheckTest.cmake
cmake_minimum_required(VERSION 3.25)

set(tree ${WORK}/${CASE})
file(REMOVE_RECURSE ${tree})

set(areas core session ui platform app)
set(links_core "")
set(links_session Daloro::core)
set(links_ui "Daloro::core;Daloro::session;Qt6::Quick")
set(links_platform "Daloro::core;Daloro::session")
set(private_platform PkgConfig::XCB)
set(links_app "Daloro::core;Daloro::session;Daloro::ui;Daloro::platform")
# Each area's header, and the includes of its source.
set(includes_core "")
set(includes_session "#include \"core/Clock.h\"")
set(includes_ui "#include \"session/Session.h\"")
set(includes_platform "#include \"core/Clock.h\"\n#include <xcb/xcb.h>")
set(includes_app "#include \"platform/Platform.h\"\n#include \"ui/Ui.h\"\n#include <QtQuick/QQuickItem>")
set(header_core Clock)
set(header_session Session)
set(header_ui Ui)
set(header_platform Platform)
set(header_app App)

if(AREA)
  list(APPEND areas ${AREA})
  set(links_${AREA} Daloro::core)
  set(header_${AREA} Extra)
endif()
if(LINK MATCHES "^([a-z]+)=(.+)$")
  list(APPEND links_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
endif()

foreach(area IN LISTS areas)
  set(dir ${tree}/src/${area})
  file(WRITE ${dir}/CMakeLists.txt
       "daloro_library(${area} LINKS ${links_${area}} PRIVATE_LINKS ${private_${area}})\n")
  file(WRITE ${dir}/${header_${area}}.h "#pragma once\n")
  file(WRITE ${dir}/${header_${area}}.cpp
       "#include \"${area}/${header_${area}}.h\"\n${includes_${area}}\n")
endforeach()
if(INCLUDE MATCHES "^([^:]+):(.+)$")
  file(APPEND ${tree}/${CMAKE_MATCH_1} "${CMAKE_MATCH_2}\n")
endif()

string(JOIN " " area_list ${areas})
file(WRITE ${tree}/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(LayerCheckFixture LANGUAGES NONE)
include(${SOURCE}/cmake/DaloroTargets.cmake)
add_library(daloro_warnings INTERFACE)
add_library(PkgConfig::XCB INTERFACE IMPORTED)
add_library(Qt6::Quick INTERFACE IMPORTED)
set(DALORO_SOURCE_AREAS ${area_list})
foreach(area IN LISTS DALORO_SOURCE_AREAS)
  add_subdirectory(src/\${area})
endforeach()
daloro_check_layers(MODEL core session VIEWS ui DESKTOP platform ROOT app)
message(STATUS \"layers checked\")
")

execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build
                OUTPUT_VARIABLE out ERROR_VARIABLE err)
# With no language enabled (a compiler check would take seconds) the tree cannot be generated, so
# the configure ends in an error either way: the check passed when the line after it was reached.
string(FIND "${out}" "layers checked" passed)
# CMake wraps its messages: compare them with every run of white space made one space.
string(REGEX REPLACE "[ \t\r\n]+" " " said "${err}")
if(FAILS)
  if(NOT passed EQUAL -1)
    message(FATAL_ERROR "${CASE}: the configure passed; expected it to fail with \"${FAILS}\"")
  endif()
  string(FIND "${said}" "${FAILS}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "${CASE}: expected \"${FAILS}\" in:\n${err}")
  endif()
elseif(passed EQUAL -1)
  message(FATAL_ERROR "${CASE}: the tree as laid out failed the check:\n${err}")
endif()
file(REMOVE_RECURSE ${tree})
