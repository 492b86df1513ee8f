; Any interrupt from C: int86(n, ax, bx, cx, dx) and intdos(ax, bx, cx, dx) load the registers
; (SI and DI from _insi and _indi, ES equal to DS), run INT n and return AX. The flags and the
; other registers after the call are left in _flags, _carry (1 when the carry flag is set),
; _outbx, _outcx and _outdx. The interrupt number is written into the INT instruction itself.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
 PUBLIC __carry,__flags,__outbx,__outcx,__outdx,__insi,__indi
__carry DW 1 DUP(?)
__flags DW 1 DUP(?)
__outbx DW 1 DUP(?)
__outcx DW 1 DUP(?)
__outdx DW 1 DUP(?)
__insi DW 1 DUP(?)
__indi DW 1 DUP(?)
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC _int86,_intdos

_intdos: PUSH BP
 MOV BP,SP
 MOV AL,21H
 JMP SHORT ?call
_int86: PUSH BP
 MOV BP,SP
 MOV AL,12[BP]
?call: MOV BYTE PTR ?int+1,AL
 PUSH SI
 PUSH DI
 PUSH ES
 PUSH DS
 POP ES
 MOV SI,__insi
 MOV DI,__indi
 MOV BX,8[BP]
 MOV CX,6[BP]
 MOV DX,4[BP]
 MOV AX,10[BP]
?int: INT 21H
 PUSHF
 MOV __outbx,BX
 MOV __outcx,CX
 MOV __outdx,DX
 POP BX
 MOV __flags,BX
 AND BX,1
 MOV __carry,BX
 POP ES
 POP DI
 POP SI
 POP BP
 RET

CSEG ENDS
 END
