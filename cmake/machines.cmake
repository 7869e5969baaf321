# The table of machines, cmake/machines.txt (its header says what each field
# is), as tools/machines.sh reads it.
#
#   lfsqueeze_machine(ARCH)  sets, in the caller, LFSQUEEZE_MACHINE_PRESET,
#       _TRIPLET, _PROCESSOR, _COMPILER, _QEMU and _ARCHIVE of
#       ARCH's row
#   lfsqueeze_machine_of_processor(PROCESSOR OUT)  the ARCH whose row has
#       PROCESSOR, or "" where none has
#   lfsqueeze_cpu_models(ARCH EMULATOR RUNS OUT)  the rows of ARCH for
#       EMULATOR that run RUNS, in order, each as MODEL:KERNEL
#   lfsqueeze_model_kernel(MODEL_KERNEL MODEL_OUT KERNEL_OUT)  one of those
#       split, the one place a pair is (the test scripts take the two as
#       arguments of their own): a model may hold commas and "=", a kernel
#       name neither nor ":"
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/tables.cmake)
lfsqueeze_table(${CMAKE_CURRENT_LIST_DIR}/machines.txt)

# The rows that tools/machines.sh, the table's one reader, prints for ARGN
# (--all or --cpus, then the fields named), each a string of those fields
# separated by spaces.
function(lfsqueeze_table_rows out)
    lfsqueeze_ask_reader(machines.sh rows ${ARGN})
    set(${out} "${rows}" PARENT_SCOPE)
endfunction()

function(lfsqueeze_machine arch)
    set(fields PRESET TRIPLET PROCESSOR COMPILER QEMU ARCHIVE)
    lfsqueeze_table_rows(rows --all ARCH ${fields})
    foreach(row IN LISTS rows)
        string(REPLACE " " ";" values "${row}")
        list(POP_FRONT values name)
        if(name STREQUAL arch)
            foreach(field value IN ZIP_LISTS fields values)
                set(LFSQUEEZE_MACHINE_${field} ${value} PARENT_SCOPE)
            endforeach()
            return()
        endif()
    endforeach()
    message(FATAL_ERROR "no machine ${arch} in cmake/machines.txt")
endfunction()

function(lfsqueeze_machine_of_processor processor out)
    lfsqueeze_table_rows(rows --all ARCH PROCESSOR)
    set(${out} "" PARENT_SCOPE)
    foreach(row IN LISTS rows)
        string(REPLACE " " ";" values "${row}")
        list(GET values 1 p)
        if(p STREQUAL processor)
            list(GET values 0 arch)
            set(${out} ${arch} PARENT_SCOPE)
            return()
        endif()
    endforeach()
endfunction()

function(lfsqueeze_cpu_models arch emulator runs out)
    lfsqueeze_table_rows(rows --cpus ARCH EMULATOR RUNS MODEL KERNEL)
    set(models "")
    foreach(row IN LISTS rows)
        string(REPLACE " " ";" values "${row}")
        list(POP_FRONT values a e r model kernel)
        if(a STREQUAL arch AND e STREQUAL emulator AND r STREQUAL runs)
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
