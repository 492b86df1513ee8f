struct node { int val; struct node *next; } n;
