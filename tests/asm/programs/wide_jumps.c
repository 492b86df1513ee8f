/* What the compiler writes for long && || ?: operands (conditional jumps over more than a
   byte's reach) and for char values outside -128..255 (byte operands that keep their low byte). */
#include <stdio.h>
#include <string.h>

char g = 1000;
char h[3] = {300, -200, 255};
char buf[80];

int check(char *a, char *b, char *c, char *d, char *e, char *f)
{
    if (a && strcmp(a, "x") == 0 && b && strcmp(b, "y") == 0 && c && strcmp(c, "z") == 0 && d && strcmp(d, "w") == 0
        && e && strcmp(e, "u") == 0 && f && strcmp(f, "v") == 0)
        return 1;
    return 0;
}

int main(void)
{
    char c;
    int n;
    c = 1000;
    printf("%d %d %d %d %d\n", c, g, h[0], h[1], h[2]);
    c += 300;
    printf("%d %d\n", c, c == -200);
    printf("%d %d %d\n", check("x", "y", "z", "w", "u", "v"), check("x", "y", "z", "w", "u", "t"),
           check("x", 0, "z", "w", "u", "v"));
    n = c > 0 && sprintf(buf, "%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28) == 47;
    printf("%d %s\n", n, buf);
    n = c < 0 || sprintf(buf, "%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d%d", 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28) != 47 ? 7 : 8;
    printf("%d\n", n);
    return 0;
}
