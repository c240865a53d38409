# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCONSUMER=... -DGENERATOR=... -DBUILD_TYPE=... -DCXX=...
#       -P install_test.cmake
#
# The client as a game module's developer gets it: installed, then moved to a folder of its
# own outside both trees, then a small module and a loader built against it with
# find_package(quorv) alone, and the module and the built-in shaders loaded from there.
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

function(regex_escape text out)
  string(REGEX REPLACE "([.+*?^$()|])" "\\\\\\1" escaped "${text}")
  set(${out} "${escaped}" PARENT_SCOPE)
endfunction()

run("making a work folder" mktemp -d -t quorv-install-XXXXXX)
string(STRIP "${run_output}" work)
message(STATUS "work folder ${work} (removed when the test passes)")
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${work}/installed)
file(COPY ${work}/installed/ DESTINATION ${work}/moved/prefix)
file(REMOVE_RECURSE ${work}/installed)
set(prefix ${work}/moved/prefix)

foreach(needed include/quorv/hotupdate/module_api.h include/quorv/StartBoot/Boot.h include/quorv/core/log.h
               share/quorv/render/Unlit.shader.json)
  if(NOT EXISTS ${prefix}/${needed})
    message(FATAL_ERROR "the installed client has no ${needed}")
  endif()
endforeach()
file(GLOB include_entries RELATIVE ${prefix}/include ${prefix}/include/*)
if(NOT include_entries STREQUAL "quorv")
  message(FATAL_ERROR "include/ of the installed client holds ${include_entries}, not quorv/ alone")
endif()

# Every installed header finds what it includes inside the package: a quoted include beside
# itself, a <quorv/...> one below include/.
file(GLOB_RECURSE headers ${prefix}/include/*.h)
foreach(header ${headers})
  file(STRINGS ${header} directives REGEX "^#include [\"<]")
  get_filename_component(header_dir ${header} DIRECTORY)
  foreach(directive ${directives})
    if(directive MATCHES "^#include \"([^\"]+)\"")
      set(target ${header_dir}/${CMAKE_MATCH_1})
    elseif(directive MATCHES "^#include <(quorv/[^>]+)>")
      set(target ${prefix}/include/${CMAKE_MATCH_1})
    else()
      continue()
    endif()
    if(NOT EXISTS ${target})
      message(FATAL_ERROR "${header}: ${directive} is not in the installed client")
    endif()
  endforeach()
endforeach()

# Nothing installed may lead back into the trees, which a module's developer does not have:
# no text names them, and no library names the source folder of the built-in shaders.
regex_escape("${SOURCE_DIR}" source_pattern)
regex_escape("${BUILD_DIR}" build_pattern)
regex_escape("${SOURCE_DIR}/platform/render/assets" shaders_pattern)
file(GLOB_RECURSE installed ${prefix}/*)
foreach(f ${installed})
  file(READ ${f} magic LIMIT 4 HEX)
  if(magic STREQUAL "7f454c46")
    # Libraries keep the source paths of their debug information and of logged call sites.
    set(pattern "${shaders_pattern}")
  else()
    set(pattern "${source_pattern}|${build_pattern}")
  endif()
  file(STRINGS ${f} hits REGEX "${pattern}")
  if(hits)
    list(GET hits 0 hit)
    message(FATAL_ERROR "${f} refers to a tree: ${hit}")
  endif()
endforeach()

# A shader only the installed copy has: the loader finds it only if the lookup reads there.
file(READ ${prefix}/share/quorv/render/Unlit.shader.json unlit)
string(REPLACE "\"Quorv/Unlit\"" "\"Quorv/InstalledOnly\"" marker "${unlit}")
file(WRITE ${prefix}/share/quorv/render/InstalledOnly.shader.json "${marker}")

file(COPY ${CONSUMER}/ DESTINATION ${work}/src)
file(RENAME ${work}/src/CMakeLists.txt.in ${work}/src/CMakeLists.txt)
run("configuring the module against the installed client"
    ${CMAKE_COMMAND} -S ${work}/src -B ${work}/build -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("building the module" ${CMAKE_COMMAND} --build ${work}/build)
run("loading the module"
    ${CMAKE_COMMAND} -E env --unset=QUORV_RENDER_ASSETS
    ${work}/build/load_module ${work}/build/libtiny_module.so Quorv/InstalledOnly)
if(NOT run_output MATCHES "TinyEntry registered and created")
  message(FATAL_ERROR "the loader said:\n${run_output}")
endif()
message(STATUS "${run_output}")
file(REMOVE_RECURSE ${work})
