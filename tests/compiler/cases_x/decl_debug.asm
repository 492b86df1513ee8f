DGRP GROUP DSEG,BSEG
DSEG SEGMENT BYTE PUBLIC 'IDATA'
DSEG ENDS
BSEG SEGMENT BYTE PUBLIC 'UDATA'
BSEG ENDS
CSEG SEGMENT BYTE PUBLIC 'CODE'
 ASSUME CS:CSEG, DS:DGRP, SS:DGRP
 EXTRN ?eq:NEAR,?ne:NEAR,?lt:NEAR,?le:NEAR,?gt:NEAR
 EXTRN ?ge:NEAR,?ult:NEAR,?ule:NEAR,?ugt:NEAR,?uge:NEAR
 EXTRN ?not:NEAR,?switch:NEAR,?temp:WORD
;@struct 1 3
;@member x 0 0 0 0
;@member c 2 128 0 0
;#fun _main 3 1
;@func main _main 3
 PUBLIC _main
_main: PUSH BP
 MOV BP,SP
 SUB SP,3
;@file decl_debug.c
;@line 7
 LEA SI,-3[BP]
 MOV AX,1
 MOV [SI],AX
;@line 8
 LEA SI,-3[BP]
 MOV AX,[SI]
?1:
;@line 9
 MOV SP,BP
 POP BP
 RET
;#lcl _l 32904 3 1 3
;#end
;@var l b -3 32904 1 1 3
;@endf
CSEG ENDS
BSEG SEGMENT
 PUBLIC _g
_g DB 3 DUP(?)
BSEG ENDS
;@var g g _g 136 1 1 3
 END
;#gbl _pt 32928 3
;#gbl _g 136 0 1 3
;#gbl _main 48 0
