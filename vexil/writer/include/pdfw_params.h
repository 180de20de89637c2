/*
 * vexil PDF writer: named parameters.
 *
 * The writer's numeric settings and read-outs are reached by name through
 * pdfw_set_value and pdfw_get_value, each in the scopes where it may be
 * read and set.  Names compare exactly (case-sensitive).
 */
#ifndef PDFW_PARAMS_H
#define PDFW_PARAMS_H

#include "pdfw_export.h"

PDFW_EXTERN_C_BEGIN

struct pdfw_context;

/* Sets a numeric parameter.  Faults are reported (kind 9 for unknown or
   unsettable names and values out of range, 3 and 11 for page sizes and
   boxes outside the version's range); a wrong scope is reported and the
   value is set all the same. */
PDFW_API void pdfw_set_value(struct pdfw_context *ctx, const char *name, float value);

/* Reads a numeric parameter; index selects a font or image for the read-outs
   that take one and must be 0 for the others. */
PDFW_API float pdfw_get_value(struct pdfw_context *ctx, const char *name, float index);

/* Width (kind 1) or height (kind 2) of an image of the image table; -1.0 for
   any other kind. */
PDFW_API float pdfw_get_image_size(struct pdfw_context *ctx, int kind, int index);

PDFW_EXTERN_C_END

#endif
