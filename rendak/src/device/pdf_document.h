// One PDF document written by the direct PDF device through the project's
// PDF writer (libpdfw): the writer's context and what the pages share
// (images, fonts, graphics-state dictionaries, shadings, patterns and
// forms), each written once.
#ifndef RENDAK_DEVICE_PDF_DOCUMENT_H
#define RENDAK_DEVICE_PDF_DOCUMENT_H

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "draw_device.h"

struct pdfw_context;

namespace rendak {

// The standard security handler a document is encrypted with: revision 3
// (V 2), RC4 with a 40-bit or 128-bit key.
struct PdfSecurity {
    bool enabled = false;
    int key_bits = 128;  // 40 or 128
    int32_t p = 0;  // the P entry (see permission_value)
    std::string owner_password;
    std::string user_password;
};

// One PDF document being written: the writer's context and what the pages
// share (images, fonts, graphics-state dictionaries).
class PdfDocumentWriter {
public:
    PdfDocumentWriter() = default;
    PdfDocumentWriter(const PdfDocumentWriter &) = delete;
    PdfDocumentWriter &operator=(const PdfDocumentWriter &) = delete;
    ~PdfDocumentWriter();

    // Starts the document, written to `out` (not closed) as it goes.
    bool open(FILE *out, const PdfSecurity &security, std::string &error);
    // Ends the document: fonts, page tree, cross-reference table.  After a
    // failure write_failed() tells whether the output could not be written
    // (else the writer refused what the document holds, a font).
    bool close(std::string &error);
    bool write_failed() const { return write_failed_; }

    pdfw_context *context() const { return ctx_; }
    // The first failure of the writer (a report other than a warning).
    const std::string &failure() const { return failure_; }

    int write_object(const std::string &text);
    int write_stream(const std::string &entries, const std::string &data, bool compress);
    // The same, written once per document: a later object of the same bytes
    // is the first one (shadings, patterns, forms and the soft masks of
    // gradients repeat from element to element and page to page).
    int shared_object(const std::string &text);
    int shared_stream(const std::string &entries, const std::string &data, bool compress);
    // The number of an ExtGState dictionary holding `entries`, written once.
    int ext_gstate(const std::string &entries);
    // The image XObject of an image, written once; 0 on failure.  A JPEG
    // image the writer does not copy as it is gets its pixels written at
    // its full size (decoded again where fewer are held); one whose data
    // does not decode is a failure.
    int image(const std::shared_ptr<const DecodedImage> &image);
    // Whether the image part `id` has been written (image() finds it by
    // that name, whatever it holds).
    bool wrote_image(const std::string &id) const { return named_images_.count("part:" + id) != 0; }
    // The Type0 font object (written at close) of a run's font, and the
    // glyph widths (1/1000 em) and characters it records; 0 when the font
    // cannot be embedded (its reason in `why`).
    struct FontUse {
        int object = 0;
        std::shared_ptr<void> holding;
        const unsigned char *data = nullptr;
        size_t size = 0;
        int face_index = 0;
        double units_per_em = 1000;
        std::map<unsigned, double> widths;  // glyph -> advance in 1/1000 em, as /W gives it
        std::map<unsigned, unsigned> unicode;  // glyph -> character (from the font's cmap)
        // For each Type0 font over the font's glyphs (`object`, then those
        // of `further`): glyph -> the characters its ToUnicode entry gives.
        // A glyph's entry in the first is the text it stood for where first
        // drawn, or its character in the font's map where first drawn
        // without text; a glyph drawn for other text is shown through a
        // further font whose entry gives that text.
        std::vector<std::map<unsigned, std::u32string>> text {{}};
        std::vector<int> further;
        std::set<unsigned> used;
        std::string name;

        // Fixes the font's character for `glyph` as its entry in the first
        // font where it has none yet (drawn without text).
        void note_fonts_character(unsigned glyph);
    };
    FontUse *font(const Font &font, std::string &why);
    double glyph_width(FontUse &use, const Font &font, unsigned glyph);
    // The Type0 font (its object) through which `glyph` extracts as
    // `chars`: the first whose map gives it so or has no entry for it yet
    // (then fixed); 0 when the glyph has stood for more texts than there
    // are fonts for.
    int font_for_text(FontUse &use, unsigned glyph, const std::u32string &chars);

private:
    static void report(pdfw_context *ctx, int kind, const char *text);
    // Opens `img`'s pixels (premultiplied) as an image of the writer.
    int pixel_image(const DecodedImage &img);
    static size_t write_out(pdfw_context *ctx, const void *bytes, size_t count);
    // An object (`data` null) or a stream, written once.
    int shared(const std::string &entries, const std::string *data, bool compress);

    pdfw_context *ctx_ = nullptr;
    FILE *out_ = nullptr;
    std::string failure_;
    bool write_failed_ = false;
    // Objects written once, by their bytes; their total size is bounded.
    std::map<std::string, int> shared_;
    size_t shared_bytes_ = 0;
    std::map<const DecodedImage *, std::pair<std::shared_ptr<const DecodedImage>, int>> images_;
    std::map<std::string, int> named_images_;
    std::map<std::string, std::unique_ptr<FontUse>> fonts_;
};

}  // namespace rendak

#endif
