# The table of kernels, src/kernels/kernels.txt (its header says what each
# field is), as tools/kernels.sh, its one reader, prints it.
#
#   lfsqueeze_kernel_rows(OUT KIND [--for PROCESSOR] FIELD...)  the rows of
#       KIND, each a string of the fields named separated by tabs
include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/tables.cmake)
lfsqueeze_table(${CMAKE_CURRENT_LIST_DIR}/../src/kernels/kernels.txt)

function(lfsqueeze_kernel_rows out)
    lfsqueeze_ask_reader(kernels.sh rows ${ARGN})
    set(${out} "${rows}" PARENT_SCOPE)
endfunction()
