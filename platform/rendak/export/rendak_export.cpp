// The single exported entry point of librendak.so.
#include "rendak/rendak.h"

#include "interpreter.h"

extern "C" RENDAK_API int InterpreterMain(int argc, char **argv, int reserved)
{
    return rendak::interpreter_main(argc, argv, reserved);
}
