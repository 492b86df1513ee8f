; DOS calls for the C library. Arguments arrive in source order, so the last one is at 4[BP].
; Each returns AX (or -1 when DOS reports an error through the carry flag, with DOS's error
; code left in errno).
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
 PUBLIC _errno
_errno DW 0
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC __nargs,__dos_read,__dos_write,__dos_open,__dos_create,__dos_close,__dos_seek,__dos_exit,__stackptr

; Called as the first statement of a register function: AX still holds the argument count.
__nargs: RET

; dos_read(handle, buffer, count), dos_write(handle, buffer, count)
__dos_read: MOV AH,3FH
 JMP SHORT ?rw
__dos_write: MOV AH,40H
?rw: PUSH BP
 MOV BP,SP
 MOV BX,8[BP]
 MOV DX,6[BP]
 MOV CX,4[BP]
 INT 21H
 JNC ?done
?fail: MOV _errno,AX
 MOV AX,-1
?done: POP BP
 RET

; dos_open(name, mode): mode 0 read, 1 write, 2 both
__dos_open: PUSH BP
 MOV BP,SP
 MOV DX,6[BP]
 MOV AL,4[BP]
 MOV AH,3DH
 INT 21H
 JC ?fail
 POP BP
 RET

; dos_create(name)
__dos_create: PUSH BP
 MOV BP,SP
 MOV DX,4[BP]
 XOR CX,CX
 MOV AH,3CH
 INT 21H
 JC ?fail
 POP BP
 RET

; dos_close(handle)
__dos_close: PUSH BP
 MOV BP,SP
 MOV BX,4[BP]
 MOV AH,3EH
 INT 21H
 JC ?fail
 XOR AX,AX
 POP BP
 RET

; dos_seek(handle, offset, origin): from the start the offset is unsigned, from the current
; place or the end it is signed; returns the low word of the new position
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

; dos_exit(status)
__dos_exit: PUSH BP
 MOV BP,SP
 MOV AL,4[BP]
 MOV AH,4CH
 INT 21H

; stackptr(): the stack pointer of the caller, for the heap's upper limit
__stackptr: MOV AX,SP
 RET

CSEG ENDS
 END
