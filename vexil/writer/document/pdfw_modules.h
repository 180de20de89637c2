/*
 * vexil PDF writer: the document core's table of the document-level modules
 * (pdfw_module, pdfw_document.h) and the call of one hook of each.  Internal
 * to the document core.
 */
#ifndef PDFW_MODULES_H
#define PDFW_MODULES_H

#include "pdfw_document.h"

/* The modules in the order their objects are written, and in the order of
   their entries in a page's resources dictionary (pdfw_modules.cpp). */
extern const pdfw_module *const pdfw_modules[];
extern const size_t pdfw_module_count;
extern const pdfw_module *const pdfw_resource_modules[];
extern const size_t pdfw_resource_module_count;

/* Calls one hook of every module, in module order. */
#define PDFW_EACH_MODULE(ctx, hook, ...)                                                                               \
  do {                                                                                                                 \
    for (size_t pdfw_m_ = 0; pdfw_m_ < pdfw_module_count; ++pdfw_m_)                                                   \
      if (pdfw_modules[pdfw_m_]->hook)                                                                                 \
        pdfw_modules[pdfw_m_]->hook(ctx, ##__VA_ARGS__);                                                               \
  } while (0)

extern const pdfw_module pdfw_procset_module;

/* Appends the page's /Trans entry to its dictionary text. */
void pdfw_write_page_transition(pdfw_context *ctx, pdfw_text *page_dict);

/* Feeds bytes to the document digest (identifier of an unencrypted file). */
void pdfw_digest_update(pdfw_context *ctx, const void *bytes, size_t count);

#endif
