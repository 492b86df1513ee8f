; _ldivw(v, d): divides the unsigned long at v (low word first) by the word d in place and
; returns the remainder. Two DIVs, high word first: the first remainder is below d, so the
; second quotient fits a word.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC __ldivw

__ldivw: PUSH BP
 MOV BP,SP
 MOV BX,6[BP]
 MOV CX,4[BP]
 XOR DX,DX
 MOV AX,2[BX]
 DIV CX
 MOV 2[BX],AX
 MOV AX,[BX]
 DIV CX
 MOV [BX],AX
 MOV AX,DX
 POP BP
 RET

CSEG ENDS
 END
