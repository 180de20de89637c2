// Command-line driver: hands its arguments to InterpreterMain unchanged.
#include "rendak/rendak.h"

int main(int argc, char **argv) { return InterpreterMain(argc, argv, 0) == 0 ? 0 : 1; }
