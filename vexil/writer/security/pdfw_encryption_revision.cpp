// The public setting of the standard security handler's revision
// (pdfw_objects.h) over the handler's own.

#include "pdfw_document.h"
#include "pdfw_objects.h"
#include "pdfw_security_internal.h"

extern "C" void pdfw_set_encryption_revision(pdfw_context *ctx, int revision)
{
    if (!pdfw_live(ctx))
        return;
    if (revision != 0 && (revision < 2 || revision > 4)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "security handler revision %d", revision);
        return;
    }
    if (ctx->security.mode == PDFW_ENCRYPT_NONE) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "pdfw_set_encryption_revision: no encryption set up");
        return;
    }
    pdfw_set_security_revision(ctx, revision);
}
