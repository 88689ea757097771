# cmake -DVERSION=X.Y.Z -DPROGRAMS="name=path;..." -DMAN_DIR=dir -P check_versions.cmake
# Each program prints "NAME X.Y.Z" for --version and exits 0; its man page, when made, carries
# the same version.
set(failures 0)
foreach(entry IN LISTS PROGRAMS)
    string(REGEX MATCH "^([^=]+)=(.*)$" _ "${entry}")
    set(name "${CMAKE_MATCH_1}")
    set(path "${CMAKE_MATCH_2}")
    execute_process(COMMAND "${path}" --version OUTPUT_VARIABLE out RESULT_VARIABLE status
                    ERROR_VARIABLE err TIMEOUT 60)
    if(NOT status EQUAL 0 OR NOT out STREQUAL "${name} ${VERSION}\n")
        message(SEND_ERROR "${name} --version: status ${status}, printed \"${out}${err}\", "
                           "not \"${name} ${VERSION}\"")
        math(EXPR failures "${failures} + 1")
    endif()
    file(GLOB pages "${MAN_DIR}/${name}.*.gz")
    foreach(page IN LISTS pages)
        execute_process(COMMAND gzip -dc "${page}" OUTPUT_VARIABLE text)
        if(NOT text MATCHES "\n\\.TH [^\n]*\"orvo ${VERSION}\"")
            message(SEND_ERROR "${page} does not carry version ${VERSION}")
            math(EXPR failures "${failures} + 1")
        endif()
    endforeach()
endforeach()
list(LENGTH PROGRAMS count)
if(count LESS 4)
    message(SEND_ERROR "only ${count} of the four programs were built: ${PROGRAMS}")
endif()
