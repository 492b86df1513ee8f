/* String instructions from inline assembly: REP MOVSW, LODSB and STOSB in a loop, REPNE SCASB
   and REP STOSB. */
#include <stdio.h>

char src[1024], dst[1024];
int left, total;

main()
{
	int outer, round, i;
	for (i = 0; i < 1024; i++)
		src[i] = 'a' + i % 23;
	src[1000] = 0;
	total = 0;
	for (outer = 0; outer < 60; outer++)
	for (round = 0; round < 2000; round++) {
		asm " PUSH SI";
		asm " PUSH DI";
		asm " PUSH DS";
		asm " POP ES";
		asm " CLD";
		asm " MOV SI,OFFSET DGRP:_src";
		asm " MOV DI,OFFSET DGRP:_dst";
		asm " MOV CX,500";
		asm " REP MOVSW";
		asm " MOV SI,OFFSET DGRP:_dst";
		asm " MOV DI,OFFSET DGRP:_dst";
		asm " MOV CX,1000";
		asm "upper: LODSB";
		asm " SUB AL,32";
		asm " STOSB";
		asm " LOOP upper";
		asm " MOV DI,OFFSET DGRP:_src";
		asm " MOV CX,2000";
		asm " XOR AL,AL";
		asm " REPNE SCASB";
		asm " MOV DGRP:_left,CX";
		asm " MOV DI,OFFSET DGRP:_dst";
		asm " ADD DI,500";
		asm " MOV CX,500";
		asm " MOV AL,46";
		asm " REP STOSB";
		asm " POP DI";
		asm " POP SI";
		total += left + dst[round % 1000];
	}
	printf("%d %d %c%c\n", total, left, dst[7], dst[600]);
	return 0;
}
