; Start-up code, linked first so that its code is the program's first byte at 100h.
; Clears the uninitialised data, checks that a stack fits above it, calls main and ends the
; program with main's value as its exit status.
DGRP GROUP DSEG,BSEG,BEND
DSEG SEGMENT BYTE PUBLIC 'IDATA'
 PUBLIC __heapbase
__heapbase DW OFFSET DGRP:?bssend
?nomem DB 'Not enough memory',13,10,'$'
DSEG ENDS
; Start-up comes first, so its label opens the BSEG of the whole program; BEND is a class
; UDATA segment of its own that the linker places after every module's BSEG.
BSEG SEGMENT BYTE PUBLIC 'UDATA'
?bssbeg:
BSEG ENDS
BEND SEGMENT BYTE PUBLIC 'UDATA'
?bssend:
BEND ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN _main:NEAR
 PUBLIC ?start
?start: CLD
 MOV DI,OFFSET DGRP:?bssbeg
 MOV CX,OFFSET DGRP:?bssend
 SUB CX,DI
 XOR AL,AL
 REP STOSB
 MOV AX,SP
 SUB AX,OFFSET DGRP:?bssend
 CMP AX,512
 JB ?short
 CALL _main
 MOV AH,4CH
 INT 21H
?short: MOV DX,OFFSET DGRP:?nomem
 MOV AH,9
 INT 21H
 MOV AX,4CFFH
 INT 21H
CSEG ENDS
 END ?start
