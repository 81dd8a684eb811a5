# Start-up of DISKHOP.COM: a flat .COM loaded at offset 0x100 of one segment
# (CS = DS = ES = SS). Checks for a 386, moves the stack below the end of the
# image, clears the zero-initialised data, gives the data segments 4 GiB
# limits where the processor is in real mode ("unreal mode", so that the flat
# 32-bit pointers of the memory pool reach beyond the segment), installs the
# critical-error and Ctrl-Break handlers and calls DosMain.
#
# The C++ code is 32-bit code run in a 16-bit segment (g++ -m16): calls push
# 32-bit return addresses and pass 32-bit arguments on the stack; .code16gcc
# gives the assembly here the same conventions.

        .code16gcc
        .section .startup, "ax"
        .globl _start
_start:
        # A 386 or later: on an 8086/186 bits 12-15 of FLAGS stay set, on a
        # 286 in real mode they stay clear.
        pushfw
        popw    %ax
        movw    %ax, %cx
        andw    $0x0FFF, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        andw    $0xF000, %ax
        cmpw    $0xF000, %ax
        je      no386
        movw    %cx, %ax
        orw     $0xF000, %ax
        pushw   %ax
        popfw
        pushfw
        popw    %ax
        testw   $0xF000, %ax
        jz      no386
        pushw   %cx
        popfw

        # The stack at the end of the image; its high word zero, as the
        # 32-bit code indexes it through ESP.
        cli
        movl    $__stack_top, %esp
        sti
        cld

        # Zero-initialised data.
        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorl    %eax, %eax
        rep stosb

        movw    %cs, %ax
        movw    %ax, ProgramSegment

        # Unreal mode only where the processor is in real mode: under a
        # virtual-8086 monitor (EMM386 and the like) MSW bit 0 is set, and
        # the pool then stays inside the segment.
        smsw    %ax
        testb   $1, %al
        jnz     1f
        movb    $1, UnrealMode
        calll   EnterUnrealMode
1:
        # int 24h: fail the call, never ask. int 23h: nothing (the program
        # reads Ctrl-C as a key and decides itself).
        movw    $0x2524, %ax
        movw    $CriticalErrorHandler, %dx
        int     $0x21
        movw    $0x2523, %ax
        movw    $BreakHandler, %dx
        int     $0x21

        calll   DosMain
        movw    $0x4CFF, %ax
        int     $0x21

no386:
        movb    $0x09, %ah
        movw    $No386Text, %dx
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

No386Text:
        .ascii  "DISKHOP needs an 80386 or later.\r\n$"

        .text

# Sets 4 GiB limits on DS, ES, FS and GS and returns to real mode with the
# same segment values. Called at start-up and again after every service call
# (a disk cache or memory manager that switched modes may have put the 64 KiB
# limits back).
        .globl  EnterUnrealMode
EnterUnrealMode:
        pushfw
        cli
        pushw   %ds
        pushw   %es
        pushw   %fs
        pushw   %gs
        movzwl  %cs:ProgramSegment, %eax
        shll    $4, %eax
        addl    $Gdt, %eax
        movl    %eax, %cs:GdtBase
        lgdtl   %cs:GdtPointer
        movl    %cr0, %eax
        orb     $1, %al
        movl    %eax, %cr0
        jmp     2f
2:
        movw    $8, %bx
        movw    %bx, %ds
        movw    %bx, %es
        movw    %bx, %fs
        movw    %bx, %gs
        andb    $0xFE, %al
        movl    %eax, %cr0
        jmp     3f
3:
        popw    %gs
        popw    %fs
        popw    %es
        popw    %ds
        popfw
        retl

# Critical error: remember the code (low byte of DI) and fail the call.
CriticalErrorHandler:
        movw    %di, %cs:CriticalCode
        movb    $1, %cs:CriticalSeen
        movb    $3, %al
        iretw

BreakHandler:
        iretw

# Service calls through a register record:
#   struct Registers { uint16_t ax, bx, cx, dx, si, di, ds, es, flags; };
# DS and ES are taken from the record and given back in it. The high words
# of the 32-bit registers are cleared: a service that indexes with them must
# not see what the compiled code left there.
        .macro SERVICE name, call, leftover
        .globl  \name
\name:
        pushl   %ebp
        pushl   %ebx
        pushl   %esi
        pushl   %edi
        movl    20(%esp), %ebp
        pushw   %ds
        pushw   %es
        pushl   %ebp
        movw    14(%ebp), %es
        movw    12(%ebp), %ds
        movzwl  0(%ebp), %eax
        movzwl  2(%ebp), %ebx
        movzwl  4(%ebp), %ecx
        movzwl  6(%ebp), %edx
        movzwl  8(%ebp), %esi
        movzwl  10(%ebp), %edi
        \call
        pushfw
        .if \leftover
        # int 25h and 26h leave the caller's flags on the stack.
        popw    %ss:ServiceFlags
        addw    $2, %sp
        pushw   %ss:ServiceFlags
        .endif
        movl    2(%esp), %ebp
        movw    %ax, 0(%ebp)
        movw    %bx, 2(%ebp)
        movw    %cx, 4(%ebp)
        movw    %dx, 6(%ebp)
        movw    %si, 8(%ebp)
        movw    %di, 10(%ebp)
        movw    %ds, 12(%ebp)
        movw    %es, 14(%ebp)
        popw    16(%ebp)
        popl    %ebp
        popw    %es
        popw    %ds
        cld
        cmpb    $0, %ss:UnrealMode
        je      4f
        calll   EnterUnrealMode
4:
        popl    %edi
        popl    %esi
        popl    %ebx
        popl    %ebp
        retl
        .endm

        SERVICE CallDos,      "int $0x21", 0
        SERVICE CallVideo,    "int $0x10", 0
        SERVICE CallKeyboard, "int $0x16", 0
        SERVICE CallMultiplex,"int $0x2F", 0
        SERVICE CallDiskBios, "int $0x13", 0
        SERVICE CallDiskRead, "int $0x25", 1
        SERVICE CallDiskWrite,"int $0x26", 1
        SERVICE CallXms,      "lcallw *%ss:XmsEntry", 0

        .data
        .globl  ProgramSegment, UnrealMode, CriticalCode, CriticalSeen, XmsEntry
        .balign 8
Gdt:
        .quad   0
        .quad   0x008F92000000FFFF     # data, base 0, limit 4 GiB (page-granular)
GdtPointer:
        .word   15
GdtBase:
        .long   0
ProgramSegment: .word 0
ServiceFlags:   .word 0
CriticalCode:   .word 0
CriticalSeen:   .byte 0
UnrealMode:     .byte 0
        .balign 4
XmsEntry:       .long 0
        .section .note.GNU-stack,"",@progbits
