# The player's consumers reach it only through its installed headers, <orvo-music/...>: no
# include of the player's own sources ("intro/music/..."), nor of the intro's music.h by name.
# Run as: cmake -DROOT=source-dir -P player_includes_test.cmake
cmake_minimum_required(VERSION 3.20)
set(folders tools bench/music examples fuzz web)

set(found "")
foreach(folder ${folders})
    file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.c ${ROOT}/${folder}/*.cpp
         ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.hpp)
    foreach(source ${sources})
        file(STRINGS ${ROOT}/${source} includes
             REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](intro/music/|music[_a-z]*\\.h)")
        foreach(line ${includes})
            string(STRIP "${line}" line)
            list(APPEND found "${source}: ${line}")
        endforeach()
    endforeach()
endforeach()
if(found)
    list(JOIN found "\n  " text)
    message(FATAL_ERROR "the player is included other than through <orvo-music/...>:\n  ${text}")
endif()

# The check itself: a file that does include the player's sources is found.
file(WRITE ${WORK}/probe.cpp "#include \"intro/music/music_internal.h\"\n")
file(STRINGS ${WORK}/probe.cpp probe REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"](intro/music/|music[_a-z]*\\.h)")
if(NOT probe)
    message(FATAL_ERROR "the include pattern misses an include of the player's sources")
endif()
