#include "Main.h"

int main(int argc, char **argv) { return armviewMain(argc, argv); }
