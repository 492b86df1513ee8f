; dos_open(name, mode): mode 0 read, 1 write, 2 both; the handle, or -1 with DOS's error code
; in errno.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN _errno:WORD
 PUBLIC __dos_open

__dos_open: PUSH BP
 MOV BP,SP
 MOV DX,6[BP]
 MOV AL,4[BP]
 MOV AH,3DH
 INT 21H
 JC ?fail
 POP BP
 RET
?fail: MOV DGRP:_errno,AX
 MOV AX,-1
 POP BP
 RET

CSEG ENDS
 END
