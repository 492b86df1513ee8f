; ?lshl: DX:AX = DX:AX << CL, for long and unsigned long. The whole of CL is the count (CH is
; not read); a count of 32 or more gives 0. Changes BX, CX and the flags; every other register
; is kept. No instruction here shifts by more than 16, so the result is the same on every x86.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC ?lshl

; The bits that cross from AX to DX are AX >> (16 - count); a count of 0 moves none of them.
?lshl: CMP CL,16
 JAE ?high
 MOV BX,AX
 SHL DX,CL
 SHL AX,CL
 NEG CL
 ADD CL,16
 SHR BX,CL
 OR DX,BX
 RET
?high: MOV DX,AX
 XOR AX,AX
 SUB CL,16
 CMP CL,16
 JAE ?zero
 SHL DX,CL
 RET
?zero: XOR DX,DX
 RET

CSEG ENDS
 END
