# orvo_embed(TARGET target SYMBOL name FILE path)
#
# Carries a binary file inside a program: generates a C++ source that defines
#   extern const unsigned char name[];  extern const unsigned int name_size;
# (declare them yourself where they are used) and adds it to the target.
# The source is regenerated whenever the file changes.
function(orvo_embed)
    cmake_parse_arguments(E "" "TARGET;SYMBOL;FILE" "" ${ARGN})
    get_filename_component(input ${E_FILE} ABSOLUTE)
    set(output ${CMAKE_CURRENT_BINARY_DIR}/embed_${E_SYMBOL}.cpp)
    add_custom_command(
        OUTPUT ${output}
        COMMAND ${CMAKE_COMMAND} -DINPUT=${input} -DOUTPUT=${output} -DSYMBOL=${E_SYMBOL}
                -P ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
        DEPENDS ${input} ${PROJECT_SOURCE_DIR}/cmake/EmbedFile.cmake
        COMMENT "Embedding ${E_FILE} as ${E_SYMBOL}"
        VERBATIM)
    target_sources(${E_TARGET} PRIVATE ${output})
endfunction()
