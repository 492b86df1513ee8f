; Helper routines that compiled code calls, and the word it spills a right operand to.
; Comparisons take the left operand in CX and the right one in AX, so each tests AX against CX
; with the mirror of its own condition. Every value routine returns 0 or 1 in AX with the zero
; flag set exactly when AX is 0; compiled code branches on that flag without a test of its own.
;
; Long and unsigned long values live in DX:AX. Compiled code adds, subtracts, compares, negates,
; masks and shifts by a constant inline; what the 8086 has no short form for is a routine of its
; own module, linked only where a program uses it. Each is called near with the left operand in
; DX:AX and the right one in CX:BX (a shift count in CL alone), returns its result in DX:AX and
; keeps SI, DI, BP and the segment registers; the flags are left undefined.
;
;   routine  result                               also changes    cycles (8086, with the CALL)
;   ?lmul    product, long and unsigned alike     CX (BX kept)    170-185 both high words 0, else 436-481
;   ?ludiv   unsigned quotient; remainder CX:BX   BX, CX          213-231 for a divisor below 10000h whose
;                                                                 quotient fits a word, 356-392 for a larger
;                                                                 quotient, 620-790 for a larger divisor
;   ?lumod   unsigned remainder; quotient CX:BX   BX, CX          ?ludiv + 34
;   ?ldiv    signed quotient, truncated toward 0  BX, CX          ?ludiv + about 105
;   ?lmod    signed remainder, dividend's sign    BX, CX          ?ludiv + about 110
;   ?lshl    DX:AX << CL                          BX, CX          135-195 below 16, 72-132 below 32
;   ?lshr    DX:AX >> CL, zeros in                BX, CX          as ?lshl
;   ?lsar    DX:AX >> CL, copies of the sign in   BX, CX          as ?lshl
;
; A divisor of 0 raises the divide error (interrupt 0) as a 16-bit DIV by 0 does; the quotient
; -2147483648 / -1 is -2147483648 and its remainder 0. A shift count is the whole of CL (CH is not
; read) and one of 32 or more shifts every bit out.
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
