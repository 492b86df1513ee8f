; ?lmod: DX:AX = DX:AX % CX:BX, signed: the remainder of the quotient truncated toward 0, so it
; has the dividend's sign. Changes BX, CX and the flags; every other register is kept. A divisor
; of 0 raises the divide error (interrupt 0); -2147483648 % -1 gives 0.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN ?ludiv:NEAR
 PUBLIC ?lmod

?lmod: PUSH SI
 MOV SI,DX
 OR DX,DX
 JNS ?left
 NEG DX
 NEG AX
 SBB DX,0
?left: OR CX,CX
 JNS ?right
 NEG CX
 NEG BX
 SBB CX,0
?right: CALL ?ludiv
 XCHG AX,BX
 MOV DX,CX
 OR SI,SI
 JNS ?done
 NEG DX
 NEG AX
 SBB DX,0
?done: POP SI
 RET

CSEG ENDS
 END
