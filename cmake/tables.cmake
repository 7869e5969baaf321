# What cmake/machines.cmake and cmake/kernels.cmake share: asking a table's
# one reader for rows, and configuring again when the table changes.
#
#   lfsqueeze_table(TABLE)  reconfigures when TABLE changes
#   lfsqueeze_ask_reader(READER OUT ARGS...)  the lines READER (a script of
#       tools/) prints for ARGS, as a list; its error message and the end
#       of configure where it fails
include_guard(GLOBAL)
set(LFSQUEEZE_TOOLS_DIR ${CMAKE_CURRENT_LIST_DIR}/../tools)

function(lfsqueeze_table table)
    set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table})
endfunction()

function(lfsqueeze_ask_reader reader out)
    execute_process(COMMAND sh ${LFSQUEEZE_TOOLS_DIR}/${reader} ${ARGN}
                    OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "tools/${reader} ${ARGN}: ${error}")
    endif()
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "\n" ";" rows "${text}")
    set(${out} "${rows}" PARENT_SCOPE)
endfunction()
