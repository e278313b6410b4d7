cmake_minimum_required(VERSION 3.25)
# Fails when a source file includes a header of a folder its layer may not
# use (cmake/layers.cmake). Run at build time:
#   cmake -DSOURCE_DIR=<repo> -DSTAMP=<file> -P cmake/check_includes.cmake
include(${CMAKE_CURRENT_LIST_DIR}/layers.cmake)
tw_read_layers(layer)

# Longest folder first, so "host/api/x.h" is host/api, not host.
set(by_length)
foreach(folder IN LISTS layer_FOLDERS)
  string(LENGTH "${folder}" n)
  math(EXPR n "1000 - ${n}")
  list(APPEND by_length "${n}|${folder}")
endforeach()
list(SORT by_length)
set(folders_longest_first)
foreach(entry IN LISTS by_length)
  string(REGEX REPLACE "^[0-9]+\\|" "" folder "${entry}")
  list(APPEND folders_longest_first ${folder})
endforeach()

# The layer a repository path belongs to, or "" for none.
function(layer_of path out)
  foreach(candidate IN LISTS folders_longest_first)
    if(path MATCHES "^${candidate}/")
      set(${out} ${candidate} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} "" PARENT_SCOPE)
endfunction()

set(failures)

# Every host source sits in a layer: a new folder must be given its place.
file(GLOB_RECURSE host_sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/host/*.h ${SOURCE_DIR}/host/*.cc)
foreach(source IN LISTS host_sources)
  layer_of(${source} owner)
  if(owner STREQUAL "")
    list(APPEND failures "${source} is in no layer: give its folder a row in cmake/layers.cmake")
  endif()
endforeach()

foreach(folder IN LISTS layer_FOLDERS)
  if(NOT IS_DIRECTORY ${SOURCE_DIR}/${folder})
    continue()
  endif()
  string(REPLACE "/" "_" key "${folder}")
  file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR}
    ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cc ${SOURCE_DIR}/${folder}/*.h.in)
  foreach(source IN LISTS sources)
    # A file in a subfolder that is a layer of its own is checked there.
    layer_of(${source} owner)
    if(NOT owner STREQUAL folder)
      continue()
    endif()
    file(STRINGS ${SOURCE_DIR}/${source} lines REGEX "^[ \t]*#[ \t]*include[ \t]+\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]+\"([^\"]+)\".*" "\\1" header "${line}")
      layer_of(${header} used)
      if(used STREQUAL "" OR used STREQUAL folder OR used IN_LIST layer_USES_${key})
        continue()
      endif()
      list(APPEND failures "${source} includes ${header}: ${folder} may not use ${used}")
    endforeach()
  endforeach()
endforeach()

if(failures)
  list(JOIN failures "\n  " text)
  message(FATAL_ERROR "A layer includes a layer it may not use (see cmake/layers.cmake):\n  ${text}")
endif()
file(WRITE ${STAMP} "ok\n")
