# Runs at install time (install(CODE) in packaging/CMakeLists.txt): installs
# the Qt plugins named, each in the folder of its type (platforms/, styles/),
# and every DLL that the programs and plugins load, found by following PE
# import tables from file to file through the search folders (Qt's and the
# compiler's). A DLL in none of them is the system's (KERNEL32, USER32, ...)
# and stays out; were one really missing, the zip's check under Wine
# (tools/check-windows-zip.sh) would fail.
#   GROMBLE_PROGRAMS  the programs, installed by their own rule
#   GROMBLE_PLUGINS   Qt plugins
#   GROMBLE_DLL_DIRS  where to look for imported DLLs
#   GROMBLE_OBJDUMP   an objdump that reads PE files
#   GROMBLE_STRIP     used when installing with --strip (CPack does)

cmake_policy(VERSION 3.21)

function(gromble_install_pe file subdir)
    set(dest "${CMAKE_INSTALL_PREFIX}/${subdir}")
    file(INSTALL "${file}" DESTINATION "${dest}")
    if(CMAKE_INSTALL_DO_STRIP)
        get_filename_component(name "${file}" NAME)
        execute_process(COMMAND "${GROMBLE_STRIP}" "$ENV{DESTDIR}${dest}/${name}" RESULT_VARIABLE status)
        if(NOT status EQUAL 0)
            message(FATAL_ERROR "Can't strip ${name}")
        endif()
    endif()
endfunction()

# Import names are case-blind: Qt6Core.dll may be imported as QT6CORE.DLL.
foreach(dir IN LISTS GROMBLE_DLL_DIRS)
    file(GLOB dlls LIST_DIRECTORIES false "${dir}/*.[dD][lL][lL]")
    foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" key)
        string(MAKE_C_IDENTIFIER "${key}" id)
        if(NOT DEFINED dll_${id})
            set(dll_${id} "${dll}")
        endif()
    endforeach()
endforeach()

foreach(plugin IN LISTS GROMBLE_PLUGINS)
    get_filename_component(type "${plugin}" DIRECTORY)
    get_filename_component(type "${type}" NAME)
    gromble_install_pe("${plugin}" "${type}")
endforeach()

set(queue ${GROMBLE_PROGRAMS} ${GROMBLE_PLUGINS})
set(seen "")
set(system "")
while(queue)
    list(POP_FRONT queue file)
    execute_process(COMMAND "${GROMBLE_OBJDUMP}" -p "${file}"
                    OUTPUT_VARIABLE dump RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "Can't read the imports of ${file}")
    endif()
    string(REGEX MATCHALL "DLL Name: [^\r\n]+" imports "${dump}")
    foreach(line IN LISTS imports)
        string(REGEX REPLACE "^DLL Name: *" "" name "${line}")
        string(STRIP "${name}" name)
        string(TOLOWER "${name}" key)
        if(key IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${key}")
        string(MAKE_C_IDENTIFIER "${key}" id)
        if(DEFINED dll_${id})
            gromble_install_pe("${dll_${id}}" .)
            list(APPEND queue "${dll_${id}}")
        else()
            list(APPEND system "${name}")
        endif()
    endforeach()
endwhile()
list(SORT system CASE INSENSITIVE)
list(JOIN system " " system)
message(STATUS "Left to the system: ${system}")
