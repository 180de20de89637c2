/* Compiled as C only: the public headers of the writer and of the five exports must stay usable from C. */
#include "pdfw.h"
#include "vexil.h"

int pdfw_header_check(void)
{
    pdfw_context *ctx = pdfw_create();
    pdfw_delete(ctx);
    return 0;
}
