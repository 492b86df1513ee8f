#ifndef X
int a;
