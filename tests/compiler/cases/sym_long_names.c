int abcdefghijklmnopqrst;
int abcdefghijklmnoXYZ;
