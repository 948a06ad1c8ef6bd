// The EC view's load configuration and its hybrid metadata. The forwarder has
// no code, so every table lld fills in stays empty; the loader of an x64
// process still needs the metadata to find the EC view at all.
        .section .rdata,"dr"
        .globl _load_config_used
        .p2align 3, 0
_load_config_used:
        .word 0x140                 // Size
        .fill 0xc4, 1, 0
        .xword __chpe_metadata      // at 0xC8: CHPEMetadataPointer
        .fill 0x70, 1, 0

        .globl __chpe_metadata
        .p2align 3, 0
__chpe_metadata:
        .word 2                     // Version
        .rva __hybrid_code_map
        .word __hybrid_code_map_count
        .rva __x64_code_ranges_to_entry_points
        .rva __arm64x_redirection_metadata
        .word 0, 0, 0, 0, 0         // the emulator's dispatch pointers: no calls to dispatch
        .rva __arm64x_native_entrypoint
        .rva __hybrid_auxiliary_iat
        .word __x64_code_ranges_to_entry_points_count
        .word __arm64x_redirection_metadata_count
        .word 0, 0                  // Get/SetX64InformationFunctionPointer
        .rva __arm64x_extra_rfe_table
        .word __arm64x_extra_rfe_table_size
        .word 0                     // __os_arm64x_dispatch_fptr
        .rva __hybrid_auxiliary_iat_copy
        .rva __hybrid_auxiliary_delayload_iat
        .rva __hybrid_auxiliary_delayload_iat_copy
        .word __hybrid_image_info_bitfield
