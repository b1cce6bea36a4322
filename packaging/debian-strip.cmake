# Runs before cpack makes the Debian packages (CPACK_PRE_BUILD_SCRIPTS in
# packaging/CMakeLists.txt): takes out of the programs what Debian's own
# packages leave out too, as dh_strip does, the compiler's name and version
# (.comment) and the .note section, on top of the symbols that the install's
# strip took.
#   CPACK_GROMBLE_STRIP  the strip program

file(GLOB_RECURSE programs LIST_DIRECTORIES false "${CPACK_TEMPORARY_INSTALL_DIRECTORY}/*/usr/bin/*")
if(NOT programs)
    message(FATAL_ERROR "No program under ${CPACK_TEMPORARY_INSTALL_DIRECTORY}")
endif()
foreach(program IN LISTS programs)
    execute_process(COMMAND "${CPACK_GROMBLE_STRIP}" --remove-section=.comment --remove-section=.note "${program}"
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Can't strip ${program}")
    endif()
endforeach()
