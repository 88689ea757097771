# Runs the timedemo over the scene's first seconds at each vector width with --hash and fails
# unless every width gives the same hash of all the frames' pixels.
set(first "")
foreach(lanes 4 8 16)
    execute_process(
        COMMAND ${TIMEDEMO} --frames 240 --size 400x300 --threads 2 --lanes ${lanes} --hash
        OUTPUT_VARIABLE out RESULT_VARIABLE result)
    string(REGEX MATCH "pixels of all [0-9]+ frames shown: ([0-9a-f]+)" found "${out}")
    if(NOT result EQUAL 0 OR NOT found)
        message(FATAL_ERROR "scene_timedemo --lanes ${lanes} --hash failed (${result}):\n${out}")
    endif()
    message(STATUS "${lanes} lanes: ${CMAKE_MATCH_1}")
    if(first STREQUAL "")
        set(first ${CMAKE_MATCH_1})
    elseif(NOT CMAKE_MATCH_1 STREQUAL first)
        message(FATAL_ERROR "${lanes} lanes give other pixels: ${CMAKE_MATCH_1}, not ${first}")
    endif()
endforeach()
