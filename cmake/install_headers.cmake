# Installs the headers of the layers and of libquorv under <prefix>/include/quorv/, run by
# `cmake --install` with HEADER_ROOTS (the folders whose headers are installed), STAGING (a
# folder of the build tree) and DESTINATION (include/quorv, relative to the prefix).
#
# The tree includes its headers by their folder ("core/log.h"), from a search path that holds
# the layer folders themselves. Installed, such a path would put bare core/, json/ and engine/
# folders on every consumer's include path, where other libraries' headers of the same names
# collide. So the consumer's path is include/ alone, and the installed copies spell each of
# those includes as <quorv/core/log.h>. The tree's own sources keep their spelling; only the
# copies are rewritten. An include found beside the including header stays as it is.

foreach(root ${HEADER_ROOTS})
  file(GLOB_RECURSE headers RELATIVE ${root} ${root}/*.h)
  foreach(header ${headers})
    file(READ ${root}/${header} text)
    get_filename_component(header_dir ${root}/${header} DIRECTORY)
    string(REGEX MATCHALL "#include \"[^\"]+\"" directives "${text}")
    list(REMOVE_DUPLICATES directives)
    foreach(directive ${directives})
      string(REGEX REPLACE "^#include \"([^\"]+)\"$" "\\1" included "${directive}")
      if(EXISTS ${header_dir}/${included})
        continue()
      endif()
      foreach(other_root ${HEADER_ROOTS})
        if(EXISTS ${other_root}/${included})
          string(REPLACE "${directive}" "#include <quorv/${included}>" text "${text}")
          break()
        endif()
      endforeach()
    endforeach()

    # Staged only when changed, so that an unchanged header installs as up to date.
    set(staged ${STAGING}/${header})
    set(old "")
    if(EXISTS ${staged})
      file(READ ${staged} old)
    endif()
    if(NOT old STREQUAL text)
      file(WRITE ${staged} "${text}")
    endif()
    get_filename_component(header_subdir ${header} DIRECTORY)
    file(INSTALL DESTINATION ${CMAKE_INSTALL_PREFIX}/${DESTINATION}/${header_subdir} TYPE FILE FILES ${staged})
  endforeach()
endforeach()
