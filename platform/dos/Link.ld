/* DISKHOP.COM: one flat segment, loaded at offset 0x100 after the PSP. The
   code, the data and the stack must fit below 64 KiB. */
OUTPUT_FORMAT(elf32-i386)
ENTRY(_start)
/* 4 KiB of stack: the test build, which has this stack too, measures its
   deepest use (STACK.TXT) under 3 KiB with its own records; the rest is
   for the interrupt handlers that run on it. */
STACK_BYTES = 0x1000;
SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.startup))
        *(.text .text.*)
        *(.rodata .rodata.*)
        *(.data .data.*)
        . = ALIGN(4);
        __checksum_slot = .;
        LONG(0x4B484344)
        LONG(0)
    }
    __image_end = .;
    .bss (NOLOAD) : {
        . = ALIGN(16);
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        . = ALIGN(16);
        __bss_end = .;
        . = . + 16; /* the stack's bottom mark */
    }
    . = . + STACK_BYTES;
    __stack_top = .;
    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.init_array*) *(.ctors*) *(.dtors*) *(.fini_array*) }
}
ASSERT(__stack_top <= 0xFFF0, "DISKHOP.COM: code, data and the stack do not fit in the 64 KiB segment");
