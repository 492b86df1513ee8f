; ?ludiv: DX:AX = DX:AX / CX:BX and CX:BX = DX:AX % CX:BX, unsigned. Changes the flags; every
; other register is kept. A divisor of 0 raises the divide error (interrupt 0), as DIV does.
;
; A divisor below 10000h takes one DIV when the quotient fits a word and two otherwise. A larger
; divisor leaves a quotient below 10000h: dividend and divisor are shifted right together until
; the divisor fits a word (with bit 15 set), and that DIV gives the quotient or one more. One
; less than that (or 0) times the divisor never exceeds the dividend, so the remainder it leaves
; is below twice the divisor and one compare corrects it.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC ?ludiv

?ludiv: JCXZ ?word
 PUSH SI
 PUSH DI
 PUSH BP
 MOV SI,AX
 MOV DI,DX
 MOV BP,BX
 PUSH CX
 OR CH,CH
 JZ ?bits
 MOV AL,AH
 MOV AH,DL
 MOV DL,DH
 XOR DH,DH
 MOV BL,BH
 MOV BH,CL
 MOV CL,CH
 XOR CH,CH
; The rotates keep the zero flag of SHR CX,1.
?bits: SHR DX,1
 RCR AX,1
 SHR CX,1
 RCR BX,1
 JNZ ?bits
 DIV BX
 SUB AX,1
 ADC AX,0
 POP CX
 MOV BX,AX
 MUL CX
 SUB DI,AX
 MOV AX,BX
 MUL BP
 SUB SI,AX
 SBB DI,DX
 CMP DI,CX
 JB ?done
 JA ?over
 CMP SI,BP
 JB ?done
?over: SUB SI,BP
 SBB DI,CX
 INC BX
?done: MOV AX,BX
 XOR DX,DX
 MOV BX,SI
 MOV CX,DI
 POP BP
 POP DI
 POP SI
 RET

; CX is 0 here, the high word of the remainder.
?word: CMP DX,BX
 JB ?one
 XCHG AX,CX
 XCHG AX,DX
 DIV BX
 XCHG AX,CX
 DIV BX
 MOV BX,DX
 MOV DX,CX
 XOR CX,CX
 RET
?one: DIV BX
 MOV BX,DX
 XOR DX,DX
 RET

CSEG ENDS
 END
