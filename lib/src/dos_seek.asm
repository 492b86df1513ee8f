; dos_seek(handle, offset, origin): from the start the offset is unsigned, from the current
; place or the end it is signed; returns the low word of the new position, or -1 with DOS's
; error code in errno.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN _errno:WORD
 PUBLIC __dos_seek

__dos_seek: PUSH BP
 MOV BP,SP
 MOV BX,8[BP]
 MOV AX,6[BP]
 XOR CX,CX
 CMP BYTE PTR 4[BP],0
 JE ?from
 CWD
 MOV CX,DX
?from: MOV DX,AX
 MOV AL,4[BP]
 MOV AH,42H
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
