# xmrender end to end: renders the generated demo module once through with --positions, checks
# the WAV header, the length and the first rows; --classic plays the same rows with other sound;
# renders exactly 2.5 seconds with --seconds; and
# refuses a file that is not a module with a message and a non-zero exit code.
# Run as: cmake -DXMGEN=... -DXMRENDER=... -DWORK=dir -P xmrender_test.cmake
file(MAKE_DIRECTORY ${WORK})
execute_process(COMMAND ${XMGEN} demo ${WORK}/demo.xm RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "xmgen failed")
endif()

execute_process(COMMAND ${XMRENDER} ${WORK}/demo.xm ${WORK}/demo.wav --positions
                RESULT_VARIABLE rc OUTPUT_VARIABLE positions ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "xmrender failed: ${err}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${positions}")
list(LENGTH lines count)
list(GET lines 0 first)
list(GET lines 1 second)
# 8 orders of 64 rows; at 128 BPM a tick is 861 frames, a row 6 ticks: 117 ms.
if(NOT count EQUAL 512 OR NOT first STREQUAL "0 0 0" OR NOT second STREQUAL "117 0 1")
    message(FATAL_ERROR "unexpected positions: ${count} lines, '${first}', '${second}'")
endif()
file(SIZE ${WORK}/demo.wav size)
math(EXPR expected "44 + 512 * 6 * 861 * 4")
if(NOT size EQUAL expected)
    message(FATAL_ERROR "demo.wav has ${size} bytes, expected ${expected}")
endif()
file(READ ${WORK}/demo.wav header LIMIT 44 HEX)
string(SUBSTRING "${header}" 0 8 riff)
string(SUBSTRING "${header}" 16 16 wavefmt)
string(SUBSTRING "${header}" 40 16 format) # PCM, 2 channels, 44100 Hz
if(NOT riff STREQUAL "52494646" OR NOT wavefmt STREQUAL "57415645666d7420"
   OR NOT format STREQUAL "0100020044ac0000")
    message(FATAL_ERROR "bad WAV header: ${header}")
endif()

# --classic: the same rows at the same times, other sound.
execute_process(COMMAND ${XMRENDER} ${WORK}/demo.xm ${WORK}/classic.wav --positions --classic
                RESULT_VARIABLE rc OUTPUT_VARIABLE classicPositions)
file(SIZE ${WORK}/classic.wav classicSize)
file(SHA256 ${WORK}/demo.wav faithfulHash)
file(SHA256 ${WORK}/classic.wav classicHash)
if(NOT rc EQUAL 0 OR NOT classicPositions STREQUAL positions OR NOT classicSize EQUAL size
   OR classicHash STREQUAL faithfulHash)
    message(FATAL_ERROR "--classic: rc ${rc}, ${classicSize} bytes; the rows or the sound "
                        "do not differ as they should from the faithful default")
endif()

execute_process(COMMAND ${XMRENDER} ${WORK}/demo.xm ${WORK}/short.wav --seconds 2.5 --rate 22050
                RESULT_VARIABLE rc)
file(SIZE ${WORK}/short.wav size)
math(EXPR expected "44 + 55125 * 4")
if(NOT rc EQUAL 0 OR NOT size EQUAL expected)
    message(FATAL_ERROR "--seconds 2.5 --rate 22050 gave ${size} bytes (rc ${rc})")
endif()

file(WRITE ${WORK}/bad.xm "Extended Module: but nothing else")
execute_process(COMMAND ${XMRENDER} ${WORK}/bad.xm ${WORK}/bad.wav
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "not a loadable module")
    message(FATAL_ERROR "a bad file gave rc ${rc} and '${err}'")
endif()
execute_process(COMMAND ${XMRENDER} ${WORK}/missing.xm ${WORK}/bad.wav
                RESULT_VARIABLE rc ERROR_VARIABLE err)
if(rc EQUAL 0 OR NOT err MATCHES "cannot open")
    message(FATAL_ERROR "a missing file gave rc ${rc} and '${err}'")
endif()
