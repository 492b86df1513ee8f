; The registers of int86 and intdos: SI and DI before the call (_insi, _indi), the flags
; and the other registers after it (_flags, _carry 1 when the carry flag is set, _outbx,
; _outcx, _outdx).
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
 END
