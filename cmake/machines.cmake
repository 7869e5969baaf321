# Reads the table of machines, cmake/machines.txt (its header says what each
# field is).
#
#   lfsqueeze_machine(ARCH)  sets, in the caller, LFSQUEEZE_MACHINE_PRESET,
#       _TRIPLET, _PROCESSOR, _COMPILER, _QEMU, _ARCHIVE and _STATIC_PIE of
#       ARCH's row
#   lfsqueeze_machine_of_processor(PROCESSOR OUT)  the ARCH whose row has
#       PROCESSOR, or "" where none has
#   lfsqueeze_cpu_models(ARCH EMULATOR RUNS OUT)  the rows of ARCH for
#       EMULATOR that run RUNS, in order, each as MODEL:KERNEL (the form the
#       test scripts take)
#   lfsqueeze_model_kernel(MODEL_KERNEL MODEL_OUT KERNEL_OUT)  one of those
#       split: a model may hold commas and "=", a kernel name neither nor ":"
include_guard(GLOBAL)
set(LFSQUEEZE_MACHINES_FILE ${CMAKE_CURRENT_LIST_DIR}/machines.txt)
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${LFSQUEEZE_MACHINES_FILE})

# The rows whose first field is KIND, each as a list of its fields.
macro(lfsqueeze_machine_rows kind out)
    file(STRINGS ${LFSQUEEZE_MACHINES_FILE} ${out} REGEX "^${kind}[ \t]")
endmacro()
function(lfsqueeze_row_fields row out)
    string(REGEX REPLACE "[ \t]+" ";" fields "${row}")
    set(${out} "${fields}" PARENT_SCOPE)
endfunction()

function(lfsqueeze_machine arch)
    lfsqueeze_machine_rows(machine rows)
    foreach(row IN LISTS rows)
        lfsqueeze_row_fields("${row}" f)
        list(GET f 1 name)
        if(name STREQUAL arch)
            set(i 2)
            foreach(field PRESET TRIPLET PROCESSOR COMPILER QEMU ARCHIVE STATIC_PIE)
                list(GET f ${i} value)
                set(LFSQUEEZE_MACHINE_${field} ${value} PARENT_SCOPE)
                math(EXPR i "${i} + 1")
            endforeach()
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "no machine ${arch} in ${LFSQUEEZE_MACHINES_FILE}")
endfunction()

function(lfsqueeze_machine_of_processor processor out)
    lfsqueeze_machine_rows(machine rows)
    set(${out} "" PARENT_SCOPE)
    foreach(row IN LISTS rows)
        lfsqueeze_row_fields("${row}" f)
        list(GET f 4 p)
        if(p STREQUAL processor)
            list(GET f 1 arch)
            set(${out} ${arch} PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

function(lfsqueeze_cpu_models arch emulator runs out)
    lfsqueeze_machine_rows(cpu rows)
    set(models "")
    foreach(row IN LISTS rows)
        lfsqueeze_row_fields("${row}" f)
        list(GET f 1 a)
        list(GET f 2 e)
        list(GET f 5 r)
        if(a STREQUAL arch AND e STREQUAL emulator AND r STREQUAL runs)
            list(GET f 3 model)
            list(GET f 4 kernel)
            list(APPEND models "${model}:${kernel}")
        endif()
    endforeach()
    set(${out} "${models}" PARENT_SCOPE)
endfunction()

function(lfsqueeze_model_kernel model_kernel model_out kernel_out)
    string(FIND "${model_kernel}" ":" at REVERSE)
    string(SUBSTRING "${model_kernel}" 0 ${at} model)
    math(EXPR at "${at} + 1")
    string(SUBSTRING "${model_kernel}" ${at} -1 kernel)
    set(${model_out} "${model}" PARENT_SCOPE)
    set(${kernel_out} "${kernel}" PARENT_SCOPE)
endfunction()
