; _call2(f, a, b): calls the function at address f with the arguments a and b and returns what
; it returns, for the functions that take a comparison function (the library's own language
; has no call through a pointer).
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC __call2

__call2: PUSH BP
 MOV BP,SP
 MOV AX,6[BP]
 PUSH AX
 MOV AX,4[BP]
 PUSH AX
 CALL 8[BP]
 MOV SP,BP
 POP BP
 RET

CSEG ENDS
 END
