; ?ldiv: DX:AX = DX:AX / CX:BX, signed, the quotient truncated toward 0. Changes BX, CX and the
; flags; every other register is kept. A divisor of 0 raises the divide error (interrupt 0);
; -2147483648 / -1 gives -2147483648.
; The magnitudes are divided unsigned; the quotient is negative when the signs differ.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN ?ludiv:NEAR
 PUBLIC ?ldiv

?ldiv: PUSH SI
 MOV SI,DX
 XOR SI,CX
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
 OR SI,SI
 JNS ?done
 NEG DX
 NEG AX
 SBB DX,0
?done: POP SI
 RET

CSEG ENDS
 END
