# count_labels: returns 100 after branching through 100 local labels, so
# that the object holds many local symbols and relocations against them.
        .text
        .globl  count_labels
        .ent    count_labels
count_labels:
        move    $v0, $zero
        .set    noreorder
        .macro  step
        addiu   $v0, $v0, 1
        b       .Lstep\@
        nop
.Lstep\@:
        .endm
        .rept   100
        step
        .endr
        jr      $ra
        nop
        .set    reorder
        .end    count_labels
