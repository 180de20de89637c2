// rendak's own XPS interpreter: the package read once (every part
// inflated and checked once), each page's markup parsed once and drawn
// through a DrawDevice.
#ifndef RENDAK_XPS_INTERPRETER_H
#define RENDAK_XPS_INTERPRETER_H

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "device/draw_device.h"
#include "package/xml_tree.h"
#include "package/zip_package.h"

namespace rendak {

// One page, parsed.
struct XpsPageMarkup {
    std::string part;  // the page's part name (lower case)
    std::unique_ptr<XmlNode> root;
    double width = 0, height = 0;  // XPS units
    uint64_t markup_bytes = 0;  // the markup's size, inflated
};

class XpsInterpreter {
public:
    XpsInterpreter();
    ~XpsInterpreter();
    XpsInterpreter(const XpsInterpreter &) = delete;
    XpsInterpreter &operator=(const XpsInterpreter &) = delete;

    // Reads the XPS file and its document structure.  False with a message
    // when it cannot be read or is not an XPS package with pages.
    bool open(const std::string &input, const PackageLimits &limits, std::string &error);
    // The same from a package already read (tests).
    bool open_parts(std::vector<PackagePart> parts, std::string &error);

    size_t page_count() const { return pages_.size(); }

    // Parses page `index` (from 0); null with a message when its markup
    // cannot be read or its size is out of range.
    std::unique_ptr<XpsPageMarkup> load_page(size_t index, std::string &error);

    // Draws the page.  False with a message when some of it cannot be drawn
    // (a missing resource or part, an image or font that does not decode).
    // Each element of the page is let go of once drawn (what is drawn next
    // takes its memory), unless the page is to be drawn `again` (a bitmap
    // drawn a band at a time): the last drawing lets them go.
    bool draw_page(XpsPageMarkup &page, DrawDevice &device, std::string &error, bool again = false);

    // Drops what draw_page() kept for later pages when it is above its budget.
    void trim_caches();

    // Checks the sizes and checksums of every part that drawing has not
    // read (inflated through a small window, never decoded or parsed): a
    // damaged part fails the document even where no page uses it.  Called
    // once the pages are drawn, before the output is committed.
    bool check_unread_parts(std::string &error);

private:
    friend class PageWalker;
    // The bytes of part `name`: inflated, a font restored when obfuscated,
    // and checked the first time it is read.  False with `error` empty when
    // the package has no such part, with a message when the part is damaged.
    bool read_part(const std::string &name, std::string &out, std::string &error);
    // The tree of the markup part `name` (parse_markup()).  False as
    // read_part() is; true otherwise, `root` null with a message when the
    // markup does not parse.  The bytes are parsed as they are inflated,
    // never held whole, where the part is read for the first time; their
    // number goes to `*bytes` when it is given.
    bool read_markup(const std::string &name, std::unique_ptr<XmlNode> &root, std::string &error,
                     uint64_t *bytes = nullptr);
    // The size a JPEG image part gives in its header (see jpeg_size()),
    // remembered; false when the part is no JPEG image or cannot be read.
    bool jpeg_header(const std::string &name, int &width, int &height, double &unit_width, double &unit_height);
    bool load_structure(std::string &error);
    // The image part `name` decoded at 1/`reduce` of its size (see
    // decode_image()), kept for later use at that scale; with `keep_jpeg`
    // false the JPEG bytes are not kept beside its pixels.
    std::shared_ptr<const DecodedImage> image(const std::string &name, std::string &error, int reduce = 1,
                                              bool keep_jpeg = true);
    // Keeps of the decodings of image part `name` their sizes alone (its
    // pixels, samples and bytes let go), for a device that has written it.
    void keep_image_size_only(const std::string &name);
    const Font *font(const std::string &name, int index, std::string &error);
    const XmlNode *remote_dictionary(const std::string &name, std::string &error);

    // Only the archive is held; a part is inflated when used and let go
    // (images and fonts stay in their caches).  What its check found is
    // remembered, not its bytes.
    PackageReader package_;
    struct PartSlot {
        size_t index = 0;  // in package_, or in held_
        bool checked = false;
        bool key_applied = false;  // a font the check restored with its name's key
    };
    std::unordered_map<std::string, PartSlot> slots_;  // by lower-case name
    std::vector<std::string> held_;  // parts given to open_parts()
    bool held_parts_ = false;
    // The last part read for its header only, kept for the read that follows.
    std::string recent_name_;
    std::string recent_;
    struct JpegHeader {
        bool jpeg = false;
        int width = 0, height = 0;
        double unit_width = 0, unit_height = 0;
    };
    std::unordered_map<std::string, JpegHeader> jpeg_headers_;
    std::vector<std::string> pages_;
    struct CachedImage {
        std::shared_ptr<const DecodedImage> image;
        uint64_t bytes = 0;
        uint64_t page = 0;  // the last page (draw_page() call) that used it
    };
    std::map<std::string, CachedImage> images_;
    uint64_t image_bytes_ = 0;
    uint64_t page_serial_ = 0;
    std::map<std::string, std::unique_ptr<Font>> fonts_;
    // The glyphs of each font found to decode, with their outlines' boxes
    // in font units (left, bottom, right, top; none for a glyph without an
    // outline).
    struct GlyphBox {
        bool outline = false;
        long box[4] = {0, 0, 0, 0};
    };
    std::map<const Font *, std::map<unsigned, GlyphBox>> checked_glyphs_;
    std::map<std::string, std::unique_ptr<XmlNode>> dictionaries_;
};

}  // namespace rendak

#endif
