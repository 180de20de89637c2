/*
 * vexil PDF writer: the output pipeline.  Internal to the library.
 *
 * Every byte the writer produces enters through pdfw_write (the formatter
 * and the string functions end there too) and passes these stages, in this
 * order, each handing its result to the next one only:
 *
 *     pdfw_write -> hold -> flate -> crypt -> buffer -> write callback
 *                      \-> repeat -/
 *
 * Outside a stream body the bytes go straight to the buffer.  A stream body
 * (pdfw_begin_compression .. pdfw_end_compression) enters at the first stage
 * it needs, which the record's entry names: the hold when the body is
 * compressed, the crypt stage when it is only encrypted, the buffer when it
 * is neither.  When the hold cannot keep a body (it outgrows the hold, or no
 * room can be had) the body enters flate from then on; when no deflate
 * state can be made it skips flate (reported).  Outside a body the writer
 * may also change what the buffer still holds (an insertion, a cut, a line
 * start: pdfw_output_buffer.cpp).
 *
 * Each stage has its record below and its file (pdfw_output_<stage>.cpp)
 * with its write, its finish at the end of a body, its reset and its free;
 * pdfw_output.cpp holds the entry (pdfw_write and its forms), the order
 * above and the opening and closing of a body.
 *
 * A failure anywhere is sticky (pdfw_output.failed): the rest of the
 * document is dropped, the offsets stay consistent.
 */
#ifndef PDFW_OUTPUT_H
#define PDFW_OUTPUT_H

#include <stddef.h>
#include <stdint.h>
#include <zlib.h>

#include "pdfw.h"

/* ---- crypt: the security handler's cipher, as a stage -------------------
   The security handler provides one per cipher (RC4, AES); every stream body
   and every string of an encrypted document passes through the stage the
   output's crypt record points to; no other code encrypts.  It works in
   place on bytes the stages above have put in the buffer. */
struct pdfw_crypt_stage {
    const char *name;
    /* A stream body of the object (number as written, generation) begins. */
    void (*begin_body)(pdfw_context *ctx, int object, int generation);
    /* Encrypts, in place, bytes of the open body as they are produced; null
       when the stage encrypts a body whole at its end (finish). */
    void (*body_bytes)(pdfw_context *ctx, unsigned char *bytes, size_t count);
    /* Encrypts *count bytes at buffer (room for *count + 32) under the key
       of the object: a string, or a body at its end.  *count becomes the
       length of the result; 0 on failure (reported). */
    int (*finish)(pdfw_context *ctx, int object, int generation, unsigned char *buffer, size_t *count);
};

/* The stage of the document's security handler, by its mode: null while the
   document is not encrypted (the handler's record may be filled by the
   document layer too, so the output asks when an object's bytes begin).
   The security module installs its choice in the context when a document
   is reset (pdfw_context.crypt_stage); pdfw_crypt_stage_of asks it. */
typedef const pdfw_crypt_stage *(*pdfw_crypt_stage_fn)(const pdfw_context *ctx);
const pdfw_crypt_stage *pdfw_crypt_stage_of(const pdfw_context *ctx);

/* The crypt record: the open body's stage (null: written in clear) and the
   RC4 stage's state for that body. */
struct pdfw_crypt_record {
    const pdfw_crypt_stage *stage;
    pdfw_rc4_state rc4;
};

/* ---- buffer: the last stage ------------------------------------------------
   One growable block per context; the bytes between start and pos are
   pending, handed to the write callback by pdfw_flush: at the points the
   flush flags name and at the end of a document, never while a body whose
   bytes a stage above may still change is open (an entry other than the
   buffer). */
struct pdfw_output_buffer {
    unsigned char *start;
    unsigned char *pos;
    unsigned char *end;
    int64_t flushed; /* bytes handed to the write callback */
    int last_byte; /* the last of them; -1: none yet */
};

/* The context's flush_flags: when the buffer hands what it holds to the
   write callback besides the end of a document. */
enum pdfw_flush_flag {
    PDFW_FLUSH_PAGE = 0x01, /* after every page (the default) */
    PDFW_FLUSH_FONT_FILE = 0x02, /* after every embedded font file */
    PDFW_FLUSH_WHEN_FULL = 0x10, /* when the buffer is full, before it grows */
    PDFW_FLUSH_LARGE = 0x20 /* when a full buffer holds more than 5 MiB */
};

/* ---- flate: a body compressed as it comes --------------------------------
   One deflate state serves every body of the document at one level:
   resetting it costs little, making it anew a quarter megabyte.  Flate
   writes its stream straight into the buffer (taking room there before each
   call to deflate) and hands each part it made to the crypt stage. */
struct pdfw_flate_stage {
    z_stream zs;
    int level; /* of the state kept between bodies; 0: none */
};

/* ---- hold: a small Flate body kept until it ends -------------------------
   Up to PDFW_HELD_BODY bytes; the deflate state is readied only when the
   body outgrows the hold or ends, so a body that stays empty and is taken
   back never pays for the reset, which clears deflate's tables.  At its end
   the held body goes whole to the repeat stage, else to flate in one call. */
#define PDFW_HELD_BODY 4096
struct pdfw_hold_stage {
    unsigned char *bytes; /* PDFW_HELD_BODY bytes, made at the first use */
    size_t count;
};

/* ---- repeat: the last small body and its Flate stream --------------------
   When a held body repeats the small body before it byte for byte (a stamp
   drawn alike on every page), that body's Flate stream is written again:
   deflate makes the same stream from the same bytes at the same level.  The
   stream is kept as flate made it, before any encryption, and passed on to
   the crypt stage. */
struct pdfw_repeat_stage {
    unsigned char *in; /* the body ... */
    size_t in_count;
    unsigned char *out; /* ... and its Flate stream */
    size_t out_count;
    int level; /* its level; 0: none kept */
};

/* Where the open stream body's bytes enter the pipeline. */
enum pdfw_output_entry {
    PDFW_ENTER_BUFFER = 0, /* no body open, or a body neither compressed nor encrypted */
    PDFW_ENTER_CRYPT, /* a body encrypted, not compressed */
    PDFW_ENTER_FLATE, /* a Flate body past the hold */
    PDFW_ENTER_HOLD /* a Flate body while it is held */
};

/* The output record: the pipeline's state and one record per stage. */
struct pdfw_output {
    int object; /* the object whose string or body is written, as written */
    int generation;
    pdfw_output_entry entry; /* where the open body's bytes enter */
    int level; /* the open Flate body's level */
    int64_t body_start; /* offset (pdfw_tell) where the open body began */
    int failed; /* sticky: a write failed or was short, a stage failed */
    pdfw_output_buffer buffer;
    pdfw_crypt_record crypt;
    pdfw_flate_stage flate;
    pdfw_hold_stage hold;
    pdfw_repeat_stage repeat;
};

/* The stages' functions, for the pipeline (pdfw_output.cpp) and the stage
   below each.  A stage's write takes bytes and passes its result on; its
   finish ends the open body; reset readies it for a new document; free
   releases what it holds. */

/* buffer (pdfw_output_buffer.cpp).  reserve makes room for count bytes at
   pos (flushing as the flags say, else growing; the block may move): false,
   the output failed, when it cannot grow. */
size_t pdfw_buffer_pending(const pdfw_output *out);
bool pdfw_buffer_reserve(pdfw_context *ctx, size_t count);
void pdfw_buffer_write(pdfw_context *ctx, const void *bytes, size_t count);
void pdfw_buffer_reset(pdfw_context *ctx);
void pdfw_buffer_free(pdfw_context *ctx);

/* crypt (pdfw_output_crypt.cpp).  open takes the security handler's stage
   for a body of the object (as written), or none; write copies bytes into
   the buffer and encrypts them; produced encrypts what a stage above has
   just put in the buffer, from `from` to pos; finish, at the body's end,
   lets a stage that encrypts a body whole replace it by its cipher text,
   and closes the stage. */
void pdfw_crypt_open(pdfw_context *ctx, int object, int generation);
bool pdfw_crypt_write(pdfw_context *ctx, const void *bytes, size_t count);
void pdfw_crypt_produced(pdfw_context *ctx, unsigned char *from);
void pdfw_crypt_finish(pdfw_context *ctx);
void pdfw_crypt_reset(pdfw_context *ctx);
void pdfw_crypt_free(pdfw_context *ctx);

/* flate (pdfw_output_flate.cpp).  start readies the deflate state for a body
   at level (false, reported, when none can be made); write compresses as
   bytes come; finish ends the stream; whole compresses a complete body in
   one call and gives the stream's place in the buffer without passing it on
   (false, nothing to pass on, when it failed); taken counts the body's bytes
   so far. */
bool pdfw_flate_start(pdfw_context *ctx, int level);
void pdfw_flate_write(pdfw_context *ctx, const void *bytes, size_t count);
void pdfw_flate_finish(pdfw_context *ctx);
bool pdfw_flate_whole(pdfw_context *ctx, const unsigned char *bytes, size_t count, unsigned char **stream,
                      size_t *stream_count);
uLong pdfw_flate_taken(const pdfw_output *out);
void pdfw_flate_reset(pdfw_context *ctx);
void pdfw_flate_free(pdfw_context *ctx);

/* hold (pdfw_output_hold.cpp).  write keeps bytes: false when they do not
   fit (or no room can be had), nothing kept then; spill hands what it
   holds on to flate when the body outgrew it; finish ends a held body;
   discard drops it. */
bool pdfw_hold_write(pdfw_context *ctx, const void *bytes, size_t count);
void pdfw_hold_spill(pdfw_context *ctx);
void pdfw_hold_finish(pdfw_context *ctx);
void pdfw_hold_discard(pdfw_context *ctx);
void pdfw_hold_reset(pdfw_context *ctx);
void pdfw_hold_free(pdfw_context *ctx);

/* repeat (pdfw_output_repeat.cpp).  write passes the kept stream on to the
   crypt stage when the body (count bytes at level) repeats the kept one:
   false when it does not; keep remembers a body and its Flate stream. */
bool pdfw_repeat_write(pdfw_context *ctx, const unsigned char *body, size_t count, int level);
void pdfw_repeat_keep(pdfw_context *ctx, const unsigned char *body, size_t count, const unsigned char *stream,
                      size_t stream_count, int level);
void pdfw_repeat_reset(pdfw_context *ctx);
void pdfw_repeat_free(pdfw_context *ctx);

/* The pipeline (pdfw_output.cpp): the open Flate body enters flate from now
   on, or, when no deflate state can be made, the stage after it.  True when
   it enters flate. */
bool pdfw_output_enter_flate(pdfw_context *ctx);

/* ---- The output's own operations -------------------------------------- */

PDFW_EXTERN_C_BEGIN

/* The output record: made with the context, readied at every document
   reset, freed with the context. */
void pdfw_create_output(pdfw_context *ctx);
void pdfw_reset_output(pdfw_context *ctx);
void pdfw_free_output(pdfw_context *ctx);
/* Room for count more bytes in the buffer (flushing as the flags say, else
   growing it). */
void pdfw_reserve_output(pdfw_context *ctx, size_t count);
/* True when no write callback is installed and bytes are pending. */
int pdfw_output_pending(pdfw_context *ctx);
void pdfw_putc(pdfw_context *ctx, int byte);
/* The writer's formatter: at most size - 1 bytes and a terminating zero are
   written to target; returns the length of the full result. */
int pdfw_vsprintf(pdfw_context *ctx, char *target, size_t size, const char *format, va_list values);
/* Integer text padded to width with fill, base 10 or 16; returns the end. */
char *pdfw_format_integer(char *target, int64_t value, int width, char fill, int base);
/* Fixed-point text with the given number of decimals ("612.000000"), independent of the locale. */
char *pdfw_format_fixed(char *target, double value, int decimals);
/* Opens and finishes the Flate stage of a stream body (nothing at
   compression level 0). */
void pdfw_begin_compression(pdfw_context *ctx, int object, int generation);
void pdfw_end_compression(pdfw_context *ctx);
/* A text encrypted for the object and written as hexadecimal digits. */
void pdfw_write_encrypted_hex(pdfw_context *ctx, int object, int generation, const char *text);
void pdfw_write_encrypted_hex_len(pdfw_context *ctx, int object, int generation, const unsigned char *bytes,
                                  size_t count);
/* Size with its terminator of a text given without its length: a
   zero-terminated byte string, whatever its first bytes. */
size_t pdfw_text_size(const char *text);
/* "(" escaped bytes ")"; the text forms write a text without its
   terminator. */
void pdfw_write_literal_string(pdfw_context *ctx, const void *bytes, size_t count);
void pdfw_write_text_string(pdfw_context *ctx, const char *text);
void pdfw_write_text_string_len(pdfw_context *ctx, const void *bytes, size_t count);
/* The C runtime's environment lookup (the resource file's name). */
const char *pdfw_getenv(const char *name);

PDFW_EXTERN_C_END

#endif
