// Start of the bare-metal test image: a multiboot v1 header with load
// addresses (the image is a flat binary at 1 MiB), and the 32-bit entry that
// the boot loader jumps to. It maps the first GiB one to one with 2 MiB
// pages, enters long mode, enables SSE state and, where the CPU has XSAVE,
// the AVX and AVX-512 state it has (CR4, XCR0),
// points FS at a block that holds the stack protector's canary, and calls
// image_main with the address of the loader's multiboot information; it does
// not return.

asm(R"(
    .set MULTIBOOT_MAGIC, 0x1BADB002
    .set MULTIBOOT_FLAGS, 1 << 16
    .section .multiboot, "a"
    .balign 4
multiboot_header:
    .long MULTIBOOT_MAGIC
    .long MULTIBOOT_FLAGS
    .long -(MULTIBOOT_MAGIC + MULTIBOOT_FLAGS)
    .long multiboot_header
    .long __image_start
    .long __load_end
    .long __bss_end
    .long entry32

    .section .text.boot, "ax"
    .code32
    .globl entry32
entry32:
    cli
    cld
    mov $__bss_start, %edi
    mov $__bss_end, %ecx
    sub %edi, %ecx
    xor %eax, %eax
    rep stosb
    mov %ebx, multiboot_info
    mov $boot_stack_top, %esp

    mov $page_directory_pointers, %eax
    or $3, %eax
    mov %eax, page_map
    mov $page_directory, %eax
    or $3, %eax
    mov %eax, page_directory_pointers
    mov $page_directory, %edi
    mov $0x83, %eax
    mov $512, %ecx
1:  mov %eax, (%edi)
    add $0x200000, %eax
    add $8, %edi
    loop 1b

    mov $page_map, %eax
    mov %eax, %cr3
    mov $1, %eax
    cpuid
    mov %cr4, %eax
    or $((1 << 5) | (1 << 9) | (1 << 10)), %eax
    bt $26, %ecx        # XSAVE: then OSXSAVE too
    jnc 1f
    or $(1 << 18), %eax
1:  mov %eax, %cr4
    mov $0xC0000080, %ecx
    rdmsr
    or $(1 << 8), %eax
    wrmsr
    mov %cr0, %eax
    and $0xFFFFFFFB, %eax
    or $0x80000003, %eax
    mov %eax, %cr0
    lgdt gdt_pointer
    ljmp $0x08, $entry64

    .code64
entry64:
    mov $0x10, %ax
    mov %ax, %ds
    mov %ax, %es
    mov %ax, %ss
    xor %ax, %ax
    mov %ax, %fs
    mov %ax, %gs
    mov $boot_stack_top, %rsp
    fninit
    mov $1, %eax
    cpuid
    bt $26, %ecx
    jnc 1f
    mov $0xD, %eax      # the state components this CPU can save, of x87,
    xor %ecx, %ecx      # SSE, AVX, opmask, ZMM_Hi256 and Hi16_ZMM
    cpuid
    and $0xE7, %eax
    xor %ecx, %ecx
    xor %edx, %edx
    xsetbv
1:
    mov $0xC0000100, %ecx
    mov $thread_block, %eax
    xor %edx, %edx
    wrmsr
    mov multiboot_info, %edi
    call image_main
2:  hlt
    jmp 2b

    .section .rodata
    .balign 8
gdt:
    .quad 0
    .quad 0x00209A0000000000
    .quad 0x0000920000000000
gdt_end:
gdt_pointer:
    .word gdt_end - gdt - 1
    .long gdt

    .section .data
    .balign 64
thread_block:
    .quad 0, 0, 0, 0, 0
    .quad 0x5ca1ab1e0ddba11
    .quad 0, 0

    .section .bss
    .balign 4
multiboot_info:
    .skip 4
    .balign 4096
page_map:
    .skip 4096
page_directory_pointers:
    .skip 4096
page_directory:
    .skip 4096
    .balign 16
    .skip 1 << 20
boot_stack_top:
    .text
)");
