# The table of kernels, src/kernels/kernels.txt (its header says what each
# field is), as tools/kernels.sh, its one reader, prints it.
#
#   lfsqueeze_kernel_rows(OUT KIND [--for PROCESSOR] FIELD...)  the rows of
#       KIND, each a string of the fields named separated by tabs
include_guard(GLOBAL)
set(LFSQUEEZE_KERNELS_FILE ${CMAKE_CURRENT_LIST_DIR}/../src/kernels/kernels.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LFSQUEEZE_KERNELS_FILE})

function(lfsqueeze_kernel_rows out)
    execute_process(COMMAND sh ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../tools/kernels.sh ${ARGN}
                    OUTPUT_VARIABLE text RESULT_VARIABLE failed ERROR_VARIABLE error)
    if(failed)
        message(FATAL_ERROR "tools/kernels.sh ${ARGN}: ${error}")
    endif()
    string(REGEX REPLACE "\n$" "" text "${text}")
    string(REPLACE "\n" ";" rows "${text}")
    set(${out} "${rows}" PARENT_SCOPE)
endfunction()
