; int86(n, ax, bx, cx, dx): any interrupt from C. The registers are loaded (SI and DI from
; _insi and _indi, ES equal to DS), INT n runs and AX is returned; the flags and the other
; registers after the call are left in _flags, _carry, _outbx, _outcx and _outdx. The
; interrupt number is written into the INT instruction itself.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN __carry:WORD,__flags:WORD,__outbx:WORD,__outcx:WORD,__outdx:WORD,__insi:WORD,__indi:WORD
 PUBLIC _int86

_int86: PUSH BP
 MOV BP,SP
 MOV AL,12[BP]
 MOV BYTE PTR ?int+1,AL
 PUSH SI
 PUSH DI
 PUSH ES
 PUSH DS
 POP ES
 MOV SI,DGRP:__insi
 MOV DI,DGRP:__indi
 MOV BX,8[BP]
 MOV CX,6[BP]
 MOV DX,4[BP]
 MOV AX,10[BP]
?int: INT 21H
 PUSHF
 MOV DGRP:__outbx,BX
 MOV DGRP:__outcx,CX
 MOV DGRP:__outdx,DX
 POP BX
 MOV DGRP:__flags,BX
 AND BX,1
 MOV DGRP:__carry,BX
 POP ES
 POP DI
 POP SI
 POP BP
 RET

CSEG ENDS
 END
