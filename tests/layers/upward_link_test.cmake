cmake_minimum_required(VERSION 3.25)
# A project of empty libraries named like the layers: configuring passes when
# each links downward and fails when host/store links host/api.
file(REMOVE_RECURSE ${WORK})

function(configure_fixture store_links output_var result_var)
  file(WRITE ${WORK}/src/CMakeLists.txt "
cmake_minimum_required(VERSION 3.25)
project(layers_fixture LANGUAGES NONE)
add_library(tw_common INTERFACE)
add_library(tw_text INTERFACE)
add_library(tw_store INTERFACE)
add_library(tw_api INTERFACE)
target_link_libraries(tw_text INTERFACE tw_common)
target_link_libraries(tw_api INTERFACE tw_store tw_text)
target_link_libraries(tw_store INTERFACE ${store_links})
include(${REPO}/cmake/layers.cmake)
tw_check_layer_links()
")
  file(REMOVE_RECURSE ${WORK}/build)
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/src -B ${WORK}/build
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
  set(${result_var} ${result} PARENT_SCOPE)
endfunction()

configure_fixture("tw_common;tw_text" output result)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "links that only go down were refused:\n${output}")
endif()

configure_fixture("tw_common;tw_api" output result)
if(result EQUAL 0)
  message(FATAL_ERROR "host/store linking host/api was let through")
endif()
if(NOT output MATCHES "host/store \\(tw_store\\) links host/api \\(tw_api\\)")
  message(FATAL_ERROR "the refusal does not name both layers:\n${output}")
endif()
