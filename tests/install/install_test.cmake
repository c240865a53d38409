# cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DCONSUMER=... -DWORK=... -DGENERATOR=... -DBUILD_TYPE=...
#       -DCXX=... -P install_test.cmake
function(run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK})
set(prefix ${WORK}/prefix)
run("install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${prefix})

foreach(needed include/quorv/hotupdate/module_api.h include/quorv/StartBoot/Boot.h include/quorv/core/log.h)
  if(NOT EXISTS ${prefix}/${needed})
    message(FATAL_ERROR "the installed client has no ${needed}")
  endif()
endforeach()
# The installed package must stand on its own: nothing in it may point into the source or
# the build tree, which a module's developer does not have.
file(GLOB_RECURSE package_files ${prefix}/*.cmake)
if(NOT package_files)
  message(FATAL_ERROR "no package configuration was installed")
endif()
foreach(f ${package_files})
  file(READ ${f} text)
  foreach(tree ${SOURCE_DIR}/platform ${SOURCE_DIR}/src ${BUILD_DIR}/lib)
    string(FIND "${text}" "${tree}" at)
    if(NOT at EQUAL -1)
      message(FATAL_ERROR "${f} refers to ${tree}")
    endif()
  endforeach()
endforeach()

file(COPY ${CONSUMER}/ DESTINATION ${WORK}/src)
file(RENAME ${WORK}/src/CMakeLists.txt.in ${WORK}/src/CMakeLists.txt)
run("configuring the module against the installed client"
    ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build -G ${GENERATOR} -DCMAKE_BUILD_TYPE=${BUILD_TYPE}
    -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF)
run("building the module" ${CMAKE_COMMAND} --build ${WORK}/build)
run("loading the module" ${WORK}/build/load_module ${WORK}/build/libtiny_module.so)
if(NOT run_output MATCHES "TinyEntry registered and created")
  message(FATAL_ERROR "the loader said:\n${run_output}")
endif()
message(STATUS "${run_output}")
