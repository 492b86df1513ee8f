/* a /* b */ int no; */ int x; // int y;
char s[] = "ab
cd";
