# The shared sources' include check: the real folder passes, a folder with a
# planted include of a renderer folder's header fails with its message.
set(check ${SHARED_DIR}/renderer_library.cmake)

execute_process(COMMAND ${CMAKE_COMMAND} -DYENGINE_CHECK_DIR=${SHARED_DIR} -P ${check}
                RESULT_VARIABLE result ERROR_VARIABLE errors)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "the shared folder fails its own check: ${errors}")
endif()

foreach(planted "#include \"renderergl1/tr_local.h\"" "  # include <renderergl2/tr_local.h>")
  file(REMOVE_RECURSE ${WORK_DIR})
  file(WRITE ${WORK_DIR}/tr_fine.cpp "#include \"tr_local.h\"\n")
  file(WRITE ${WORK_DIR}/tr_planted.cpp "// planted\n${planted}\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -DYENGINE_CHECK_DIR=${WORK_DIR} -P ${check}
                  RESULT_VARIABLE result ERROR_VARIABLE errors)
  if(result EQUAL 0)
    message(FATAL_ERROR "a planted '${planted}' passed the check")
  endif()
  string(REGEX REPLACE "[ \t\r\n]+" " " errors "${errors}")  # messages wrap long paths
  if(NOT errors MATCHES "tr_planted.cpp includes a renderer folder's header by path")
    message(FATAL_ERROR "the check failed without naming the planted file: ${errors}")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
