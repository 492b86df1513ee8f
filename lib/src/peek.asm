; Memory outside the program's segment: peek(segment, offset) and peekb(segment, offset) read a
; word and a byte, poke(segment, offset, value) and pokeb(segment, offset, value) write them;
; _ds() gives the program's own segment (its PSP's).
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC _peek,_peekb,_poke,_pokeb,__ds

_peek: PUSH BP
 MOV BP,SP
 PUSH ES
 MOV ES,6[BP]
 MOV BX,4[BP]
 MOV AX,ES:[BX]
 POP ES
 POP BP
 RET

_peekb: PUSH BP
 MOV BP,SP
 PUSH ES
 MOV ES,6[BP]
 MOV BX,4[BP]
 MOV AL,ES:[BX]
 XOR AH,AH
 POP ES
 POP BP
 RET

_poke: PUSH BP
 MOV BP,SP
 PUSH ES
 MOV ES,8[BP]
 MOV BX,6[BP]
 MOV AX,4[BP]
 MOV ES:[BX],AX
 POP ES
 POP BP
 RET

_pokeb: PUSH BP
 MOV BP,SP
 PUSH ES
 MOV ES,8[BP]
 MOV BX,6[BP]
 MOV AL,4[BP]
 MOV ES:[BX],AL
 POP ES
 POP BP
 RET

__ds: MOV AX,DS
 RET

CSEG ENDS
 END
