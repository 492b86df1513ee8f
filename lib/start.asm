; Start-up code, linked first so that its code is the program's first byte at 100h.
; Clears the uninitialised data, checks that a stack fits above it, splits the command tail into
; words for main(argc, argv), calls main and ends the program with main's value as its exit
; status. argv[0] is "" (DOS gives a .COM program no name of its own), argv[argc] is 0.
DGRP GROUP DSEG,BSEG,BEND
DSEG SEGMENT BYTE PUBLIC 'IDATA'
 PUBLIC __heapbase
__heapbase DW OFFSET DGRP:?bssend
?nomem DB 'Not enough memory',13,10,'$'
?noname DB 0
DSEG ENDS
; Start-up comes first, so its label opens the BSEG of the whole program; BEND is a class
; UDATA segment of its own that the linker places after every module's BSEG.
BSEG SEGMENT BYTE PUBLIC 'UDATA'
?bssbeg:
?argv DW 33 DUP(?)
?args DB 128 DUP(?)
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
 MOV WORD PTR DGRP:?argv,OFFSET DGRP:?noname
 MOV DX,1
 MOV SI,81H
 MOV DI,OFFSET DGRP:?args
 MOV BX,OFFSET DGRP:?argv+2
?blank: LODSB
 CMP AL,' '
 JE ?blank
 CMP AL,9
 JE ?blank
 CMP AL,13
 JE ?split
 CMP DX,32
 JAE ?split
 MOV [BX],DI
 ADD BX,2
 INC DX
?word: STOSB
 LODSB
 CMP AL,' '
 JE ?wend
 CMP AL,9
 JE ?wend
 CMP AL,13
 JE ?last
 JMP ?word
?wend: XOR AL,AL
 STOSB
 JMP ?blank
?last: XOR AL,AL
 STOSB
?split: MOV WORD PTR [BX],0
 PUSH DX
 MOV AX,OFFSET DGRP:?argv
 PUSH AX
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
