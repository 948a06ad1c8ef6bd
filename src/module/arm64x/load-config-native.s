// The native view's load configuration. Its presence in both views is what
// makes lld link a hybrid (ARM64X) image; lld points it at the EC view's
// metadata and writes the dynamic relocations that switch the two views.
        .section .rdata,"dr"
        .globl _load_config_used
        .p2align 3, 0
_load_config_used:
        .word 0x140                 // Size: the 64-bit layout up to GuardMemcpyFunctionPointer
        .fill 0x13c, 1, 0
