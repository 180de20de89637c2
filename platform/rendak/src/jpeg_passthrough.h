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

typedef struct _cairo_surface cairo_surface_t;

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

}  // namespace rendak

#endif
