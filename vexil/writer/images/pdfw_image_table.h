/*
 * vexil PDF writer: the image table and the XObject table, the image
 * record a reader fills, the run of a reader, and the writing of image
 * XObjects and their page resources.  Internal.
 */
#ifndef PDFW_IMAGE_TABLE_H
#define PDFW_IMAGE_TABLE_H

#include <stdio.h>

#include "pdfw_datasource.h"
#include "pdfw_document.h"
#include "pdfw_images.h"

/* Filters of image XObjects: indexes of PDFW_IMAGE_FILTERS. */
#define PDFW_FILTER_NONE 0
#define PDFW_FILTER_LZW 1
#define PDFW_FILTER_RUNLENGTH 2
#define PDFW_FILTER_CCITT 3
#define PDFW_FILTER_DCT 4
#define PDFW_FILTER_FLATE 5

/* Image colour spaces beyond the device codes of PDFW_COLORSPACE_NAMES: an
   image mask (stencil), and the document colour space n as 10 + n. */
#define PDFW_IMAGE_MASK 9
#define PDFW_IMAGE_DOCUMENT_SPACE 10

/* Entry of the document's XObject table; its index is the number in the
   resource name "/I<tag><index>". */
typedef struct pdfw_xobject_entry {
    int object; /* object number (the writer's own numbering) */
    int flags; /* 1 defined, 2 used on the current page */
    int kind; /* 1 image XObject (one strip of an image) */
} pdfw_xobject_entry;

#define PDFW_XOBJECT_DEFINED 1
#define PDFW_XOBJECT_USED 2
#define PDFW_XOBJECT_IMAGE 1

/* One open image (one record per handle). */
typedef struct pdfw_image {
    FILE *file; /* the file while a reader works on it */
    char *name; /* copy of the file name once opened */
    float width, height; /* pixels; height is a strip's rows while that strip is written */
    int bits_per_component; /* 1, 2, 4 or 8 as written */
    int components; /* samples per pixel as written: 1, 3 or 4 */
    int filter; /* PDFW_FILTER_ */
    int colorspace; /* 0 gray, 1 RGB, 2 CMYK, 6 indexed, 9 mask, 10 + n */
    int invert; /* write a /Decode array swapping 0 and 1 */
    int transparent; /* colour-key mask from transparent_key */
    unsigned char transparent_key[4];
    int mask; /* handle of the image mask masking this image, -1 none */
    int soft_mask; /* object number (the writer's own) of its soft mask, 0 none */
    int predictor; /* 1 none, 2 TIFF, 15 PNG (copied Flate or LZW data) */
    int palette_size; /* entries of palette */
    unsigned char *palette; /* palette_size x 3 bytes (red, green, blue) */
    float x_resolution; /* > 0 dots per inch; < 0 aspect ratio only; 0 not given */
    float y_resolution;
    int in_use;
    char *decode_parms; /* text inside /DecodeParms (128-byte allocation), or null */
    int strips; /* XObjects the image was written as */
    int rows_per_strip;
    int palette_object; /* object number of the palette stream, -1 until written */
    int passthrough; /* the stream data is the file's own compressed data */
    void *reader; /* state of the reader that is opening the record */
    int data_fault; /* set by a source that met damaged data (reported) */
    int first_xobject; /* XObject table entry of the first strip */
    pdfw_data_source source; /* delivers the stream data of the XObject being written */
} pdfw_image;

PDFW_EXTERN_C_BEGIN
/* Names of the filters 0..5 ("" for none). */
extern const char *const PDFW_IMAGE_FILTERS[6];
PDFW_EXTERN_C_END

/* The record of a handle in use, or null. */
pdfw_image *pdfw_image_at(pdfw_context *ctx, int image);

void pdfw_init_images(pdfw_context *ctx);
void pdfw_grow_images(pdfw_context *ctx);
void pdfw_free_images(pdfw_context *ctx);
void pdfw_init_image_record(pdfw_image *image);
void pdfw_free_image_record(pdfw_context *ctx, pdfw_image *image);
/* Frees the handle; an invalid handle is reported (kind 9). */
void pdfw_close_image_checked(pdfw_context *ctx, int image);

void pdfw_init_xobjects(pdfw_context *ctx);
/* Adds an entry (defined); object 0 begins a new indirect object and takes
   its number.  Returns the entry index, or -1. */
int pdfw_add_xobject(pdfw_context *ctx, int kind, int object);
void pdfw_free_xobjects(pdfw_context *ctx);
/* A pixel count as written: the float truncated, within int's range. */
int pdfw_image_pixels(float value);

/* Writes the XObject of the record's current strip (first_strip 1 for the
   first or only one), with its length object and, on the first strip of
   an indexed image, its palette stream. */
void pdfw_write_image_xobject(pdfw_context *ctx, int image, int first_strip);

/* "/XObject << ... >> " of the entries used on the page (clearing the flags). */
void pdfw_write_page_xobject_resources(pdfw_context *ctx);
/* Merge into an existing page's resources (PDFW_MERGE_ codes, see
   pdfw_graphics.h); pdfw_append_xobject_entries inserts the used entries
   before the closing ">>" of the first dictionary of an object's text. */
int pdfw_merge_xobject_resources(pdfw_context *ctx, const char *resources, size_t length, char **merged,
                                 size_t *merged_length, int *object);
char *pdfw_append_xobject_entries(pdfw_context *ctx, const char *dictionary, size_t length, size_t *merged_length);

/* Checks an option's "masked" value: -1 (no mask) for a negative value, the
   handle for an image mask in use written as one strip, else -2. */
int pdfw_image_mask_handle(pdfw_context *ctx, int value);
/* Copies the file name into the record and marks it in use. */
int pdfw_image_take_name(pdfw_context *ctx, pdfw_image *image, const char *filename);
/* Opens a file for reading as bytes. */
FILE *pdfw_image_open_file(const char *filename);
/* Nonzero when width x height x bytes per pixel fits the limits. */
int pdfw_image_size_ok(double width, double height, double bytes_per_pixel);

/* One image reader: the size of its working state, the data source its
   XObjects are copied from, and what it does with them.  open reads the
   file into the record of the handle image and writes its XObjects (the
   handle, or -1); release, when set, frees what the reader keeps in its
   state and the record besides the file. */
typedef struct pdfw_image_reader {
    size_t state_size;
    pdfw_source_step_fn source_init;
    pdfw_source_fill_fn source_fill;
    pdfw_source_step_fn source_term;
    int (*open)(pdfw_context *ctx, int image, void *state, const char *filename, const char *option, int value);
    void (*release)(pdfw_context *ctx, pdfw_image *image, void *state);
} pdfw_image_reader;
/* Runs a reader on the handle image: checks the arguments, makes the
   reader's state (zeroed, as the record's reader), readies the record's
   data source (the reader's steps, the record as its owner), opens, then releases
   the reader's things, closes the record's file and frees the state; a
   failed open frees the handle.  The handle, or -1. */
int pdfw_read_image(pdfw_context *ctx, int image, const char *filename, const char *option, int value,
                    const pdfw_image_reader *reader);

/* The readers: each returns the handle image, or -1. */
int pdfw_open_tiff(pdfw_context *ctx, int image, const char *filename, const char *option, int value);
int pdfw_open_png(pdfw_context *ctx, int image, const char *filename, const char *option, int value);
int pdfw_open_gif(pdfw_context *ctx, int image, const char *filename, const char *option, int value);
int pdfw_open_jpeg(pdfw_context *ctx, int image, const char *filename, const char *option, int value);

/* A big-endian read from a file: -1 at its end. */
long pdfw_read_be32(FILE *file);

/* A free record for an image from memory (the table grown when full), with
   its defaults; -1 when no document is open (reported). */
int pdfw_take_image_handle(pdfw_context *ctx, const char *function);
/* Marks the record in use and writes its XObject from its source; the
   handle, or -1 (the record freed) when the data failed. */
int pdfw_write_memory_image(pdfw_context *ctx, int image);

extern const struct pdfw_module pdfw_image_module;

#endif
