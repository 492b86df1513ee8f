int t[-2][-2];
int u[300][300];
char d[] = "ab\0c";
