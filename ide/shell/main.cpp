#include "shell/startup.h"

int main(int argc, char** argv) { return ide_main(argc, argv); }
