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
CSEG ENDS
DSEG SEGMENT
 PUBLIC _abcdefghijklmnopqrstuvwxyz01234
_abcdefghijklmnopqrstuvwxyz01234 DW 1
 PUBLIC _abcdefghijklmnopqrstuvwxyz01235
_abcdefghijklmnopqrstuvwxyz01235 DW 2
 PUBLIC _abcdefghijklmnopqrstuvwxyz01234
_abcdefghijklmnopqrstuvwxyz01234 DW 3
DSEG ENDS
 END
