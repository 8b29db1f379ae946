#include "run-modes.h"

int main(int argc, char** argv) { return StudioMain(argc, argv); }
