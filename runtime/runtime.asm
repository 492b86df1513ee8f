; Helper routines that compiled code calls, and the word it spills a right operand to.
; Comparisons take the left operand in CX and the right one in AX, so each tests AX against CX
; with the mirror of its own condition. Every value routine returns 0 or 1 in AX with the zero
; flag set exactly when AX is 0; compiled code branches on that flag without a test of its own.
DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
 PUBLIC ?temp
?temp DW 1 DUP(?)
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 PUBLIC ?eq,?ne,?lt,?le,?gt,?ge,?ult,?ule,?ugt,?uge,?not,?switch

?eq: CMP AX,CX
 JE ?true
 XOR AX,AX
 RET

?ne: CMP AX,CX
 JNE ?true
 XOR AX,AX
 RET

?lt: CMP AX,CX
 JG ?true
 XOR AX,AX
 RET

?le: CMP AX,CX
 JGE ?true
 XOR AX,AX
 RET

?gt: CMP AX,CX
 JL ?true
 XOR AX,AX
 RET

?ge: CMP AX,CX
 JLE ?true
 XOR AX,AX
 RET

?ult: CMP AX,CX
 JA ?true
 XOR AX,AX
 RET

?ule: CMP AX,CX
 JAE ?true
 XOR AX,AX
 RET

?ugt: CMP AX,CX
 JB ?true
 XOR AX,AX
 RET

?uge: CMP AX,CX
 JBE ?true
 XOR AX,AX
 RET

?not: OR AX,AX
 JNZ ?false
?true: MOV AX,1
 OR AX,AX
 RET
?false: XOR AX,AX
 RET

; Entered with a jump: AX = selector, BX = table of (case address, value) pairs ending with a zero
; word and the default address. Ends with a jump to the chosen code; changes BX, CX and flags.
?switch: MOV CX,[BX]
 JCXZ ?default
 ADD BX,4
 CMP AX,-2[BX]
 JNE ?switch
 JMP CX
?default: JMP WORD PTR 2[BX]

CSEG ENDS
 END
