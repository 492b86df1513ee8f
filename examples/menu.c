/* A full-screen menu on the PC's text screen: drawn straight into video memory at B800:0000
   and driven by the BIOS keyboard (INT 16h). Up and Down (or k and j, or a digit) move, Enter
   chooses, Esc or q leaves and prints the last choice. */
#include <stdio.h>

#define COLUMNS 80
#define SCREEN 0x17	/* white on blue */
#define FRAME 0x1F	/* bright white on blue */
#define BAR 0x70	/* black on grey */
#define PICKED 0x2F	/* bright white on green */
#define TITLE 0x1E	/* yellow on blue */
#define COUNT 5
#define TOP 6
#define LEFT 8

char *names[] = {"Edit", "Compile", "Assemble", "Link", "Simulate"};
char *about[] = {
	"TAMRIDE keeps one source in a 64 KB buffer.",
	"veltacc turns C into 8086 assembly.",
	"veltaas writes an OMF object file.",
	"veltald links objects into a .COM.",
	"veltarun runs the .COM on an 8086."
};

int cell_at;	/* offset of a cell in video memory */
int cell_value;	/* character low, attribute high */
int key;	/* the last BIOS key word */

put_cell()
{
	asm " PUSH ES";
	asm " MOV AX,0B800H";
	asm " MOV ES,AX";
	asm " MOV BX,DGRP:_cell_at";
	asm " MOV AX,DGRP:_cell_value";
	asm " MOV ES:[BX],AX";
	asm " POP ES";
}

read_key()
{
	asm " MOV AH,0";
	asm " INT 16H";
	asm " MOV DGRP:_key,AX";
}

/* Mode 3 clears the screen; with `hidden` the cursor is switched off. */
text_mode(hidden) int hidden;
{
	asm " MOV AX,0003H";
	asm " INT 10H";
	if (hidden) {
		asm " MOV AH,1";
		asm " MOV CX,2000H";
		asm " INT 10H";
	}
}

put(row, column, ch, attribute) int row; int column; int ch; int attribute;
{
	cell_at = (row * COLUMNS + column) * 2;
	cell_value = (attribute << 8) | (ch & 255);
	put_cell();
}

text(row, column, s, attribute) int row; int column; char *s; int attribute;
{
	while (*s)
		put(row, column++, *s++, attribute);
}

fill(row, column, width, ch, attribute) int row; int column; int width; int ch; int attribute;
{
	while (width-- > 0)
		put(row, column++, ch, attribute);
}

/* A double frame (CP437 box drawing) around height x width cells inside. */
frame(top, left, height, width) int top; int left; int height; int width;
{
	int row;
	put(top, left, 201, FRAME);
	fill(top, left + 1, width, 205, FRAME);
	put(top, left + width + 1, 187, FRAME);
	for (row = top + 1; row <= top + height; row++) {
		put(row, left, 186, FRAME);
		fill(row, left + 1, width, ' ', SCREEN);
		put(row, left + width + 1, 186, FRAME);
	}
	put(top + height + 1, left, 200, FRAME);
	fill(top + height + 1, left + 1, width, 205, FRAME);
	put(top + height + 1, left + width + 1, 188, FRAME);
}

draw(selected, chosen) int selected; int chosen;
{
	int i;
	for (i = 0; i < COUNT; i++) {
		fill(TOP + 1 + i, LEFT + 1, 20, ' ', i == selected ? PICKED : SCREEN);
		put(TOP + 1 + i, LEFT + 2, '1' + i, i == selected ? PICKED : TITLE);
		text(TOP + 1 + i, LEFT + 4, names[i], i == selected ? PICKED : SCREEN);
		if (i == chosen)
			put(TOP + 1 + i, LEFT + 19, 251, i == selected ? PICKED : TITLE);
	}
	fill(TOP + 3, LEFT + 26, 44, ' ', SCREEN);
	text(TOP + 3, LEFT + 27, about[selected], SCREEN);
}

main()
{
	int selected, chosen, ch, scan;
	selected = 0;
	chosen = -1;
	text_mode(1);
	fill(0, 0, COLUMNS * 25, ' ', SCREEN);
	fill(0, 0, COLUMNS, ' ', BAR);
	text(0, 33, "TAMRIX  tour", BAR);
	frame(TOP, LEFT, COUNT, 20);
	frame(TOP, LEFT + 25, COUNT, 44);
	fill(24, 0, COLUMNS, ' ', BAR);
	text(24, 1, "\030\031 Move   Enter Choose   Esc Quit", BAR);
	for (;;) {
		draw(selected, chosen);
		read_key();
		ch = key & 255;
		scan = ((unsigned)key >> 8) & 255;
		if (ch == 27 || ch == 'q')
			break;
		if (ch == 13)
			chosen = selected;
		else if ((scan == 0x48 || ch == 'k') && selected > 0)
			selected--;
		else if ((scan == 0x50 || ch == 'j') && selected < COUNT - 1)
			selected++;
		else if (scan == 0x47)
			selected = 0;
		else if (scan == 0x4F)
			selected = COUNT - 1;
		else if (ch >= '1' && ch < '1' + COUNT)
			selected = ch - '1';
	}
	text_mode(0);
	printf("You chose: %s\n", chosen < 0 ? "nothing" : names[chosen]);
	return 0;
}
