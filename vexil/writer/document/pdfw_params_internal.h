/*
 * vexil PDF writer: the table of named parameters and the checks of page
 * boxes and sizes behind pdfw_set_value and pdfw_get_value.  Internal.
 */
#ifndef PDFW_PARAMS_INTERNAL_H
#define PDFW_PARAMS_INTERNAL_H

#include "pdfw_params.h"

PDFW_EXTERN_C_BEGIN

struct pdfw_context;

/* One named parameter. */
typedef struct pdfw_param_entry {
    const char *name;
    int modifiable; /* 0 for read-outs that take a table index (font metrics, image values) */
    int get_scope; /* scope mask in which the value may be read */
    int set_scope; /* scope mask in which it may be set (equal to get_scope) */
} pdfw_param_entry;

#define PDFW_PARAM_COUNT 73

extern const pdfw_param_entry pdfw_param_table[PDFW_PARAM_COUNT];
/* Position of name in pdfw_param_table, or -1. */
int pdfw_find_parameter(const char *name);
/* Checks a page-box or page-size value against the document's version code
   (minimum_version as 10 x major + minor) and its sign; returns the value. */
float pdfw_check_box_value(struct pdfw_context *ctx, const char *name, float value, int minimum_version);

PDFW_EXTERN_C_END

#endif
