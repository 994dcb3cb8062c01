# Entry of the 64-bit programs linked without a C library: set $gp, call
# main, exit with its result.
        .text
        .globl  __start
        .ent    __start
__start:
        lui     $gp, %highest(_gp)
        daddiu  $gp, $gp, %higher(_gp)
        dsll    $gp, $gp, 16
        daddiu  $gp, $gp, %hi(_gp)
        dsll    $gp, $gp, 16
        daddiu  $gp, $gp, %lo(_gp)
        jal     main
        nop
        move    $a0, $v0
        li      $v0, 5058
        syscall
        .end    __start
