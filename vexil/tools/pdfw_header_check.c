/* Compiled as C only: the writer's public header must stay usable from C. */
#include "pdfw.h"

int pdfw_header_check(void)
{
    pdfw_context *ctx = pdfw_create();
    pdfw_delete(ctx);
    return 0;
}
