# A logo one pixel wider than the driver keeps: the capture host must refuse it and fail.
execute_process(COMMAND ${PROGRAM} make-logo ${DIR}/wide.png 641 8 RESULT_VARIABLE made)
if(NOT made EQUAL 0)
  message(FATAL_ERROR "the wide logo could not be made")
endif()
execute_process(COMMAND ${KVCAPTURE} --frames 1 --logo ${DIR}/wide.png --output ${DIR}/wide.y4m
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
message("${out}${err}")
if(rc EQUAL 0)
  message(FATAL_ERROR "kvcapture accepted a 641-pixel-wide logo")
endif()
