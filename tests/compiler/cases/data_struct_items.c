struct s { int a; char b; } v = {int 1, char 2};
struct t { char d; char e; char f; } w = {int 1};
