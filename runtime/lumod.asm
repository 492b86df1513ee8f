; ?lumod: DX:AX = DX:AX % CX:BX, unsigned; the quotient is left in CX:BX. Changes the flags;
; every other register is kept. A divisor of 0 raises the divide error (interrupt 0).
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN ?ludiv:NEAR
 PUBLIC ?lumod

?lumod: CALL ?ludiv
 XCHG AX,BX
 XCHG DX,CX
 RET

CSEG ENDS
 END
