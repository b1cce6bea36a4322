# The layers kept by the build: each library (and program) may include the
# headers of its own sources and of the targets it is allowed, nothing
# else. A header of a higher layer, or one no target lists, fails the build
# before anything is compiled, with the file and the line.
#
# gromble_layers(<target> "<allowed targets, blank between>" ...): call
# once, after every target named has all its sources.
function(gromble_layers)
    set(manifest "${CMAKE_BINARY_DIR}/layers-manifest.cmake")
    set(text "set(GROMBLE_SOURCE_ROOT \"${PROJECT_SOURCE_DIR}\")\nset(GROMBLE_LAYERS)\n")
    set(allSources)
    set(args "${ARGN}")
    while(args)
        list(POP_FRONT args target allowed)
        get_target_property(sources ${target} SOURCES)
        get_target_property(sourceDir ${target} SOURCE_DIR)
        set(files)
        foreach(source IN LISTS sources)
            if(source MATCHES "\\.(cpp|h)$")
                cmake_path(ABSOLUTE_PATH source BASE_DIRECTORY "${sourceDir}" NORMALIZE)
                list(APPEND files "${source}")
            endif()
        endforeach()
        list(APPEND allSources ${files})
        string(REPLACE " " ";" allowed "${allowed}")
        string(APPEND text "list(APPEND GROMBLE_LAYERS ${target})\n"
                           "set(GROMBLE_LAYER_${target}_SOURCES \"${files}\")\n"
                           "set(GROMBLE_LAYER_${target}_ALLOWED \"${allowed}\")\n")
    endwhile()
    file(CONFIGURE OUTPUT "${manifest}" CONTENT "${text}" @ONLY)
    set(stamp "${CMAKE_BINARY_DIR}/layers.checked")
    add_custom_command(
        OUTPUT "${stamp}"
        COMMAND ${CMAKE_COMMAND} -DMANIFEST=${manifest} -P ${PROJECT_SOURCE_DIR}/cmake/checklayers.cmake
        COMMAND ${CMAKE_COMMAND} -E touch "${stamp}"
        DEPENDS ${allSources} "${manifest}" "${PROJECT_SOURCE_DIR}/cmake/checklayers.cmake"
        COMMENT "Checking the includes of each layer"
        VERBATIM)
    add_custom_target(layers DEPENDS "${stamp}")
    set(args "${ARGN}")
    while(args)
        list(POP_FRONT args target allowed)
        add_dependencies(${target} layers)
    endwhile()
endfunction()
