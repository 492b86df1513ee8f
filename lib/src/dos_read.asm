; dos_read(handle, buffer, count): AX, or -1 with DOS's error code in errno.
; Arguments arrive in source order, so the last one is at 4[BP].
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN _errno:WORD
 PUBLIC __dos_read

__dos_read: PUSH BP
 MOV BP,SP
 MOV BX,8[BP]
 MOV DX,6[BP]
 MOV CX,4[BP]
 MOV AH,3FH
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
