/*
 * vexil PDF writer: the document's resource tag, the five letters in the
 * names of its page resources ("/F<tag>0", "/I<tag>3", ...).  Declared
 * apart from the context record so that the document layer can use it alone.
 */
#ifndef PDFW_RESOURCE_TAG_H
#define PDFW_RESOURCE_TAG_H

#ifdef __cplusplus

struct pdfw_context;

/* 1 when name (a resource name without its "/") holds the document's tag. */
int pdfw_resource_tag_in(const pdfw_context *ctx, const char *name);

/* Gives the document another tag, derived from the one it has: for an
   existing page whose resources already use names with the tag (a file and
   its update may get the same tag from the clock). */
void pdfw_change_resource_tag(pdfw_context *ctx);

#endif /* __cplusplus */

#endif
