// JPEG images copied into the PDF as they are.
//
// libgxps decodes every JPEG image of a page into an image surface, and the
// PDF surface would then compress the pixels again (Flate of raw pixels:
// large files and much processor time).  cairo's PDF surface writes the
// JPEG bytes themselves (DCTDecode) when the image surface carries them as
// CAIRO_MIME_TYPE_JPEG, and writes an image once however many pages show
// it when it carries the same CAIRO_MIME_TYPE_UNIQUE_ID.
//
// While a JpegPassThroughScope exists on a thread, the JPEG decodes libgxps
// runs on that thread are watched (the helper defines libjpeg's
// jpeg_read_header, jpeg_start_decompress, jpeg_finish_decompress and
// jpeg_destroy_decompress, and cairo_image_surface_create, itself; libgxps
// calls them through its symbol table): every byte the decoder reads is
// kept, and when the decode ends cleanly the bytes and their SHA-256 are
// attached to the surface it was decoded into.  Only baseline or
// progressive 8-bit Huffman-coded grey or YCbCr images without decoder
// warnings are attached, the ones a PDF reader decodes to what libgxps
// drew; the rest keep their pixels only.
//
// The source libgxps reads a JPEG from also misreads the end of its part
// (it reports a negative count of bytes); under a scope the end of the
// data always reads as an end-of-image marker.
#ifndef RENDAK_JPEG_PASSTHROUGH_H
#define RENDAK_JPEG_PASSTHROUGH_H

#include <vector>

typedef struct _cairo_surface cairo_surface_t;
struct jpeg_decompress_struct;

namespace rendak {

class JpegPassThroughScope {
public:
    // With `leave_undecoded`, the pixels of the images whose bytes are
    // attached are not decoded at all (no memory, no time); the PDF surface
    // does not read them when it writes the bytes.  Where it does read
    // them after all (a region it draws as pixels), undecoded_pixels_read()
    // says so and the output must be made again without.
    explicit JpegPassThroughScope(bool leave_undecoded = false);
    ~JpegPassThroughScope();
    JpegPassThroughScope(const JpegPassThroughScope &) = delete;
    JpegPassThroughScope &operator=(const JpegPassThroughScope &) = delete;

    // How many images of this scope got their JPEG bytes attached.
    int attached() const { return attached_; }

    static JpegPassThroughScope *current();
    void count_attached() { ++attached_; }
    bool leave_undecoded() const { return leave_undecoded_; }

    // Whether pixels left undecoded were read since the last reset, while
    // a page was being drawn and written (between page_starts() and
    // page_written(), which comes right after cairo_show_page), or by the
    // end of the document (document_written()).  Images
    // released later may still be read (cairo copies the ones it keeps
    // snapshots of), which no longer changes the written page.
    static bool undecoded_pixels_read();
    static void reset_undecoded_reads();
    static void page_starts();
    static void page_written();
    // After cairo_surface_finish (which page_starts() precedes).
    static void document_written();

    // Whether `image` is one whose pixels were left undecoded.
    static bool is_undecoded(cairo_surface_t *image);
    // What a page recorded of an image (a snapshot) outlives the PDF
    // surface in cairo, which copies the pixels when the image goes: for
    // images left undecoded that copy would cost the time and memory that
    // not decoding saved.  Such images are kept (one more reference, their
    // pixels never touched) until the process ends, up to 1 GiB of address
    // space in all; false past that.
    static bool keep_for_good(cairo_surface_t *image);

private:
    JpegPassThroughScope *outer_;
    bool leave_undecoded_;
    int attached_ = 0;
};

// JPEG images decoded at the scale a bitmap page draws them.
//
// libgxps decodes every image of a page at its full size and keeps it until
// the page is done (hundreds of megabytes on pages of many large photos
// drawn small).  libjpeg decodes at M/8 of the size (M = 1 to 8) for a
// fraction of the memory and time.  While a JpegScaleScope exists on a
// thread, the JPEG decodes libgxps runs there use the smallest M/8 that
// still gives at least the pixels the page needs (plus two), and the image's
// resolution libgxps reads afterwards (JFIF density) is scaled alike, so
// that the image keeps its size on the page.  An image is decoded at its
// full size when its use is not known, when M/8 of its resolution is not a
// whole number of dots per inch, or when it carries Exif data (libgxps may
// take the resolution from there).
struct JpegNeed {
    int width = 0, height = 0;  // the image's pixels
    double kx = 0, ky = 0;  // bitmap pixels per unit (1/96 inch) of its extent; infinite for unknown
};

class JpegScaleScope {
public:
    // `needs` (may be null: every image at full size) must outlive the scope.
    explicit JpegScaleScope(const std::vector<JpegNeed> *needs);
    ~JpegScaleScope();
    JpegScaleScope(const JpegScaleScope &) = delete;
    JpegScaleScope &operator=(const JpegScaleScope &) = delete;

    struct Decode {
        int width, height;  // the image's pixels
        int decoded_width, decoded_height;  // the pixels decoded
    };
    // The decodes made under this scope, in order.
    const std::vector<Decode> &decodes() const { return decodes_; }

    static JpegScaleScope *current();
    // Chooses the scale for a decode about to start (see above).
    void choose(struct jpeg_decompress_struct *cinfo);
    void record(const struct jpeg_decompress_struct *cinfo);

private:
    JpegScaleScope *outer_;
    const std::vector<JpegNeed> *needs_;
    std::vector<Decode> decodes_;
};

}  // namespace rendak

#endif
