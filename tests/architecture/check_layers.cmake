cmake_minimum_required(VERSION 3.25)
# Fails when a source file includes a header of a layer above its own, or
# when a layer that must stay free of Qt includes a Qt header.
#   cmake -DSOURCE_DIR=<tree> -P check_layers.cmake
#
# The layers from the bottom up. A folder may include its own headers and
# those of the folders before it; cli/ stands beside the windows, on the rows,
# the formats and the view.
set(layers engine/core view formats engine/rows platform resources controls engine/jobs forms app)
set(cli_allowed cli engine/core view formats engine/rows)
set(qt_free engine/core view formats engine/rows)

if(NOT SOURCE_DIR)
  message(FATAL_ERROR "SOURCE_DIR not given")
endif()

set(failures "")
function(check_folder folder allowed)
  file(GLOB_RECURSE sources RELATIVE "${SOURCE_DIR}" "${SOURCE_DIR}/${folder}/*.h" "${SOURCE_DIR}/${folder}/*.cpp")
  foreach(source ${sources})
    file(STRINGS "${SOURCE_DIR}/${source}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<]")
    foreach(line ${includes})
      if(line MATCHES "#[ \t]*include[ \t]*\"([^\"]+)\"")
        set(header "${CMAKE_MATCH_1}")
        set(ok FALSE)
        foreach(layer ${allowed})
          string(LENGTH "${layer}/" n)
          string(SUBSTRING "${header}" 0 ${n} prefix)
          if(prefix STREQUAL "${layer}/")
            set(ok TRUE)
          endif()
        endforeach()
        if(NOT ok)
          list(APPEND failures "${source}: includes \"${header}\", which is not below ${folder}")
        endif()
      elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)" AND folder IN_LIST qt_free)
        list(APPEND failures "${source}: includes <${CMAKE_MATCH_1}>, but ${folder} is free of Qt")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(below "")
foreach(layer ${layers})
  list(APPEND below ${layer})
  check_folder(${layer} "${below}")
endforeach()
check_folder(cli "${cli_allowed}")

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes that point up a layer:\n  ${text}")
endif()
message(STATUS "Every include points downwards")
