5:int x;
int x;
40:int y;
4 ;
