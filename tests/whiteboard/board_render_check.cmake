# Runs board_render on a one-line snapshot and on a missing file.
#   cmake -DRENDER=<board_render> -DWORK=<scratch dir> -P board_render_check.cmake
file(REMOVE_RECURSE ${WORK})
file(MAKE_DIRECTORY ${WORK})
file(WRITE ${WORK}/board.json
     [=[[{"closed":true,"dashed":false,"strokeWidth":2.0,"start":[100.0,200.0],"end":[600.0,200.0],"runtimeType":"line"}]]=])

execute_process(COMMAND ${RENDER} ${WORK}/board.json ${WORK}/board.png
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "board_render failed (${result}): ${err}")
endif()
foreach(step IN ITEMS read decode restore/bake show export write total)
  if(NOT err MATCHES "${step} +[0-9.]+ ms")
    message(FATAL_ERROR "no time for step ${step}: ${err}")
  endif()
endforeach()
file(READ ${WORK}/board.png signature LIMIT 8 HEX)
if(NOT signature STREQUAL "89504e470d0a1a0a")
  message(FATAL_ERROR "board.png is not a PNG (${signature})")
endif()
# The line's bounds (99, 199, 601, 201) with a margin of 50: 602 x 102, as the header says.
file(READ ${WORK}/board.png size OFFSET 16 LIMIT 8 HEX)
if(NOT size STREQUAL "0000025a00000066")
  message(FATAL_ERROR "unexpected picture size (${size}): ${err}")
endif()

execute_process(COMMAND ${RENDER} ${WORK}/missing.json ${WORK}/missing.png
                RESULT_VARIABLE result ERROR_VARIABLE err)
if(result EQUAL 0 OR NOT err MATCHES "no such file: .*missing.json")
  message(FATAL_ERROR "a missing snapshot gave ${result}: ${err}")
endif()
if(EXISTS ${WORK}/missing.png)
  message(FATAL_ERROR "a failed run wrote a picture")
endif()
