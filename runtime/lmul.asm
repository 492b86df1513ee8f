; ?lmul: DX:AX = DX:AX * CX:BX, the low 32 bits of the product, which are the same for long and
; unsigned long. Changes CX and the flags; BX and every other register are kept.
; The high words meet only in the cross terms a1*b0 + a0*b1, whose low words are all that reach
; the result; when both high words are 0 one MUL does it.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC ?lmul

?lmul: OR DX,DX
 JNZ ?cross
 JCXZ ?short
?cross: PUSH SI
 XCHG AX,SI
 MOV AX,DX
 MUL BX
 XCHG AX,CX
 MUL SI
 ADD CX,AX
 XCHG AX,SI
 POP SI
 MUL BX
 ADD DX,CX
 RET
?short: MUL BX
 RET

CSEG ENDS
 END
