; strtol(s, endptr, base): the long that _strtox reads (kind 1, clamped to LONG_MIN and
; LONG_MAX), returned in DX:AX. It is read into a long on this frame.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN __strtox:NEAR
 PUBLIC _strtol

_strtol: PUSH BP
 MOV BP,SP
 SUB SP,4
 MOV AX,8[BP]
 PUSH AX
 MOV AX,6[BP]
 PUSH AX
 MOV AX,4[BP]
 PUSH AX
 LEA AX,-4[BP]
 PUSH AX
 MOV AX,1
 PUSH AX
 CALL __strtox
 MOV AX,-4[BP]
 MOV DX,-2[BP]
 MOV SP,BP
 POP BP
 RET

CSEG ENDS
 END
