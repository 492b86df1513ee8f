; ?lsar: DX:AX = DX:AX >> CL with copies of the sign shifted in, for long. The whole of CL is
; the count (CH is not read); a count of 32 or more gives 0 or -1 by the sign. Changes BX, CX
; and the flags; every other register is kept. No instruction here shifts by more than 16.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC ?lsar

?lsar: CMP CL,16
 JAE ?low
 MOV BX,DX
 SHR AX,CL
 SAR DX,CL
 NEG CL
 ADD CL,16
 SHL BX,CL
 OR AX,BX
 RET
?low: MOV AX,DX
 CWD
 SUB CL,16
 CMP CL,16
 JAE ?sign
 SAR AX,CL
 RET
?sign: MOV AX,DX
 RET

CSEG ENDS
 END
