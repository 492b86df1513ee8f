/* Names are significant to 31 characters: the first two differ in their 31st, the third is
   the first with more characters after it (its data is written all the same, as after any
   error in a declaration). */
int abcdefghijklmnopqrstuvwxyz01234 = 1;
int abcdefghijklmnopqrstuvwxyz01235 = 2;
int abcdefghijklmnopqrstuvwxyz0123456 = 3;
