// The interpreter behind InterpreterMain.
#ifndef RENDAK_RUN_INTERPRETER_MAIN_H
#define RENDAK_RUN_INTERPRETER_MAIN_H

namespace rendak {

// See InterpreterMain in rendak/rendak.h.
int interpreter_main(int argc, char **argv, int reserved);

}  // namespace rendak

#endif
