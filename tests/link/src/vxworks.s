# A VxWorks module that reaches the loader's GOT symbols: __GOTT_INDEX__ is
# an undefined weak reference, __GOTT_BASE__ a weak definition of its own.
  .text
  .globl __start
  .ent __start
__start:
  lui $2, %hi(__GOTT_INDEX__)
  addiu $2, $2, %lo(__GOTT_INDEX__)
  lui $3, %hi(__GOTT_BASE__)
  lw $3, %lo(__GOTT_BASE__)($3)
  jr $31
  nop
  .end __start
  .weak __GOTT_INDEX__
  .data
  .weak __GOTT_BASE__
__GOTT_BASE__:
  .word 7
