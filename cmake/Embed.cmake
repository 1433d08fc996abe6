# embed_file(<target> <symbol> <file>)
# Compiles <file> into <target> byte for byte: the symbols <symbol>_begin and <symbol>_end mark
# it, declared in C++ as `extern "C" const unsigned char <symbol>_begin[], <symbol>_end[];`.
# An assembler .incbin keeps even a megabyte of pixels out of the compiler's way.
function(embed_file target symbol file)
    get_filename_component(file "${file}" ABSOLUTE)
    set(asm "${CMAKE_CURRENT_BINARY_DIR}/embed_${symbol}.S")
    file(CONFIGURE OUTPUT "${asm}" CONTENT [[
    .section .rodata
    .balign 16
    .global @symbol@_begin
@symbol@_begin:
    .incbin "@file@"
    .global @symbol@_end
@symbol@_end:
    .byte 0
    .section .note.GNU-stack,"",@progbits
]] @ONLY)
    set_source_files_properties("${asm}" PROPERTIES OBJECT_DEPENDS "${file}")
    target_sources(${target} PRIVATE "${asm}")
endfunction()
