; labs(n): the absolute value of a long, in DX:AX. The long argument lies as in memory: low
; word at 4[BP], high word at 6[BP]. LONG_MIN stays itself, as it does in two's complement.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC _labs

_labs: PUSH BP
 MOV BP,SP
 MOV AX,4[BP]
 MOV DX,6[BP]
 OR DX,DX
 JNS ?done
 NEG DX
 NEG AX
 SBB DX,0
?done: POP BP
 RET

CSEG ENDS
 END
