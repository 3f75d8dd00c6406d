cmake_minimum_required(VERSION 3.25)
# Fails when a source file includes a header of a layer above its own, or
# when a layer that must stay free of Qt includes a Qt header.
#   cmake -DSOURCE_DIR=<tree> -DLAYERS_FILE=<cmake/Layers.cmake> -P check_layers.cmake
#
# The layers are those of cmake/Layers.cmake (LAYERS_FILE names another list
# for the check's own fixture): a folder may include its own headers and
# those of the folders before it; a program, its own and every Qt-free layer's.

if(NOT SOURCE_DIR OR NOT LAYERS_FILE)
  message(FATAL_ERROR "SOURCE_DIR or LAYERS_FILE not given")
endif()
include(${LAYERS_FILE})

set(failures "")
function(check_folder folder allowed qt_free)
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
      elseif(line MATCHES "#[ \t]*include[ \t]*<(Q[A-Za-z]*)" AND qt_free)
        list(APPEND failures "${source}: includes <${CMAKE_MATCH_1}>, but ${folder} is free of Qt")
      endif()
    endforeach()
  endforeach()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

set(below "")
foreach(layer IN LISTS MORAVEL_QT_FREE_LAYERS)
  list(APPEND below ${layer})
  check_folder(${layer} "${below}" TRUE)
endforeach()
foreach(program IN LISTS MORAVEL_PROGRAMS)
  check_folder(${program} "${program};${MORAVEL_QT_FREE_LAYERS}" TRUE)
endforeach()
foreach(layer IN LISTS MORAVEL_QT_LAYERS)
  list(APPEND below ${layer})
  check_folder(${layer} "${below}" FALSE)
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "Includes that point up a layer:\n  ${text}")
endif()
message(STATUS "Every include points downwards")
