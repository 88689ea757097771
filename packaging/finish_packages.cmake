# Run by cpack once the packages are made (CPACK_PACKAGE_FILES). A library package refreshes the
# dynamic loader's cache through dpkg's ldconfig trigger, not through maintainer scripts that
# call ldconfig, which is what CPack writes: such a package is taken apart and made again with
# the trigger in place of the two scripts.
cmake_minimum_required(VERSION 3.20)

foreach(deb IN LISTS CPACK_PACKAGE_FILES)
    if(NOT deb MATCHES "\\.deb$")
        continue()
    endif()
    set(tree "${deb}.tree")
    file(REMOVE_RECURSE "${tree}")
    execute_process(COMMAND dpkg-deb --raw-extract "${deb}" "${tree}" RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "finish_packages: dpkg-deb cannot take ${deb} apart")
    endif()
    set(control "${tree}/DEBIAN")
    if(EXISTS "${control}/shlibs" AND EXISTS "${control}/postinst")
        foreach(script postinst postrm)
            file(READ "${control}/${script}" text)
            # CPack's scripts: a shell line, "set -e", and ldconfig on configure or remove
            string(REGEX REPLACE "#![^\n]*\n|set -e\n|if [^\n]*\n|ldconfig\n|fi\n|[ \t\n]" "" rest
                   "${text}")
            if(NOT rest STREQUAL "")
                message(FATAL_ERROR "finish_packages: ${deb}'s ${script} does more than ldconfig")
            endif()
            file(REMOVE "${control}/${script}")
        endforeach()
        file(WRITE "${control}/triggers" "activate-noawait ldconfig\n")
        execute_process(COMMAND dpkg-deb --root-owner-group -Zxz --build "${tree}" "${deb}"
                        OUTPUT_QUIET RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "finish_packages: dpkg-deb cannot make ${deb} again")
        endif()
        message(STATUS "finish_packages: ${deb}: ldconfig trigger in place of its scripts")
    endif()
    file(REMOVE_RECURSE "${tree}")
endforeach()
