; _lmuladd(v, m, a): the unsigned long at v (low word first) becomes v * m + a, kept to 32
; bits; returns what went beyond them (0 when the result fits). The low product plus a is at
; most FFFFh * FFFFh + FFFFh, which fits 32 bits, so neither step loses a carry.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC __lmuladd

__lmuladd: PUSH BP
 MOV BP,SP
 MOV BX,8[BP]
 MOV CX,6[BP]
 MOV AX,[BX]
 MUL CX
 ADD AX,4[BP]
 ADC DX,0
 MOV [BX],AX
 MOV SI,DX
 MOV AX,2[BX]
 MUL CX
 ADD AX,SI
 ADC DX,0
 MOV 2[BX],AX
 MOV AX,DX
 POP BP
 RET

CSEG ENDS
 END
