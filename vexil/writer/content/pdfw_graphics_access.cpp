// Read-outs of the graphics state (pdfw_graphics.h).

#include "pdfw_internal.h"

extern "C" {

int pdfw_get_save_level(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->save_level : 0; }

}  // extern "C"
