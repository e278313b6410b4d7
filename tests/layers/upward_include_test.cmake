cmake_minimum_required(VERSION 3.25)
# A tree whose lower layers include only downward passes; one include of a
# higher layer from host/http fails and names the file and both layers.
file(REMOVE_RECURSE ${WORK})

function(write_tree include_line)
  file(WRITE ${WORK}/tree/host/http/server.cc "#include \"host/text/words.h\"\n${include_line}\n")
  file(WRITE ${WORK}/tree/host/text/words.h "#include \"common/result.h\"\n")
  file(WRITE ${WORK}/tree/host/api/app.h "#include \"host/http/server.h\"\n#include \"host/store/record.h\"\n")
  # A subfolder that is not a layer belongs to the layer above it.
  file(WRITE ${WORK}/tree/host/api/detail/route.h "#include \"host/inbox/classify.h\"\n")
endfunction()

function(run_check result_var output_var)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${WORK}/tree -DSTAMP=${WORK}/stamp -P ${REPO}/cmake/check_includes.cmake
    RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${result_var} ${result} PARENT_SCOPE)
  set(${output_var} "${out}${err}" PARENT_SCOPE)
endfunction()

write_tree("#include <string>")
run_check(result output)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "a tree that includes only downward was refused:\n${output}")
endif()

file(REMOVE_RECURSE ${WORK}/tree ${WORK}/stamp)
write_tree("#include \"host/api/app.h\"")
run_check(result output)
if(result EQUAL 0)
  message(FATAL_ERROR "host/http including host/api was let through")
endif()
if(NOT output MATCHES "host/http/server.cc includes host/api/app.h: host/http may not use host/api")
  message(FATAL_ERROR "the refusal does not name the file and both layers:\n${output}")
endif()
if(EXISTS ${WORK}/stamp)
  message(FATAL_ERROR "a refused check still wrote its stamp, so the next build would pass")
endif()

# A host folder that is no layer escapes nothing.
file(REMOVE_RECURSE ${WORK}/tree ${WORK}/stamp)
write_tree("#include <string>")
file(WRITE ${WORK}/tree/host/extras/helper.cc "#include \"host/api/app.h\"\n")
run_check(result output)
if(result EQUAL 0 OR NOT output MATCHES "host/extras/helper.cc is in no layer")
  message(FATAL_ERROR "a host folder outside every layer was let through:\n${output}")
endif()

# The real tree passes.
execute_process(
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${REPO} -DSTAMP=${WORK}/repo-stamp -P ${REPO}/cmake/check_includes.cmake
  RESULT_VARIABLE result OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the project's own tree breaks its layers:\n${out}${err}")
endif()
