# Entry of the programs linked without a C library: set $gp, call main,
# exit with its result.
        .text
        .globl  __start
        .ent    __start
__start:
        lui     $gp, %hi(_gp)
        addiu   $gp, $gp, %lo(_gp)
        jal     main
        nop
        move    $a0, $v0
        li      $v0, 4001
        syscall
        .end    __start
