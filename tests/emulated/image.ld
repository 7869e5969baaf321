/* The test image: loaded whole at 1 MiB by a multiboot loader, which also
   clears .bss (the entry clears it again). */
ENTRY(entry32)
SECTIONS
{
    . = 0x100000;
    __image_start = .;
    .multiboot : { KEEP(*(.multiboot)) }
    .text : { *(.text.boot) *(.text .text.*) }
    .rodata : { *(.rodata .rodata.*) }
    .init_array : {
        __init_array_start = .;
        KEEP(*(SORT_BY_INIT_PRIORITY(.init_array.*)))
        KEEP(*(.init_array))
        __init_array_end = .;
    }
    .data : { *(.data .data.*) *(.got) *(.got.plt) }
    __load_end = .;
    .bss : {
        __bss_start = .;
        *(.bss .bss.*) *(COMMON)
        __bss_end = .;
    }
    /DISCARD/ : { *(.note.*) *(.comment) *(.eh_frame) *(.eh_frame_hdr) *(.interp) *(.dynamic) *(.dynsym) *(.dynstr) *(.gnu.hash) *(.hash) }
}
