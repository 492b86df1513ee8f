/* CPU-bound: an interpreter loop, a small stack machine's bytecode run through a switch. */
#include <stdio.h>

/* push n, add, sub, dup, jump if not zero, load, store, halt */
#define PUSH 1
#define ADD 2
#define SUB 3
#define DUP 4
#define JNZ 5
#define LOAD 6
#define STORE 7
#define HALT 8

int code[64];
int stack[32];
int vars[4];

run()
{
	int pc, sp, op;
	pc = 0;
	sp = 0;
	for (;;) {
		op = code[pc];
		pc++;
		switch (op) {
		case PUSH: stack[sp] = code[pc]; sp++; pc++; break;
		case ADD: sp--; stack[sp - 1] = stack[sp - 1] + stack[sp]; break;
		case SUB: sp--; stack[sp - 1] = stack[sp - 1] - stack[sp]; break;
		case DUP: stack[sp] = stack[sp - 1]; sp++; break;
		case JNZ: sp--; if (stack[sp]) pc = code[pc]; else pc++; break;
		case LOAD: stack[sp] = vars[code[pc]]; sp++; pc++; break;
		case STORE: sp--; vars[code[pc]] = stack[sp]; pc++; break;
		case HALT: return;
		}
	}
}

main()
{
	int round, n;
	unsigned check;
	/* v1 = 0; v0 = 6000; do { v1 = v1 + v0; v0 = v0 - 1; } while (v0); */
	n = 0;
	code[n++] = PUSH; code[n++] = 0; code[n++] = STORE; code[n++] = 1;
	code[n++] = PUSH; code[n++] = 6000; code[n++] = STORE; code[n++] = 0;
	code[n++] = LOAD; code[n++] = 1; code[n++] = LOAD; code[n++] = 0; code[n++] = ADD;
	code[n++] = STORE; code[n++] = 1;
	code[n++] = LOAD; code[n++] = 0; code[n++] = PUSH; code[n++] = 1; code[n++] = SUB;
	code[n++] = DUP; code[n++] = STORE; code[n++] = 0;
	code[n++] = JNZ; code[n++] = 8;
	code[n++] = HALT;
	check = 0;
	for (round = 0; round < 195; round++) {
		run();
		check += vars[1];
	}
	printf("%u %d\n", check, vars[0]);
	return 0;
}
