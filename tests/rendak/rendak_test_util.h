// Helpers shared by the rendak tests: running programs without a shell,
// temporary folders, fixtures and in-process conversions.
#ifndef RENDAK_TEST_UTIL_H
#define RENDAK_TEST_UTIL_H

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace rendak_test {

struct CommandResult {
    int status = -1;  // exit status, or -1 when the program did not run or end normally
    std::string out;
    std::string err;
};

// Runs argv[0] (looked up in PATH) with the given arguments.
CommandResult run_command(const std::vector<std::string> &argv);

// Whether a program can be found in PATH.
bool have_program(const std::string &name);

// A fresh folder, removed with everything in it when the object goes away.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;
    const std::string &path() const { return path_; }
    std::string file(const std::string &name) const { return path_ + "/" + name; }
    // Names of the entries in the folder, sorted.
    std::vector<std::string> list() const;

private:
    std::string path_;
};

// Writes the fixture `kind` (see make_xps.py) to `path`.  Returns 0, 77 when
// the fixture needs a font the machine lacks, other values on failure.
int make_fixture(const std::string &kind, const std::string &path);

// Calls the interpreter in process with "rendak" followed by `args`.
int convert(const std::vector<std::string> &args);

std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &data);
bool file_exists(const std::string &path);

// The shared corpus folder of real XPS files (may be absent).
std::string corpus_dir();

// Names of the corpus's XPS files, sorted, less those in `leave_out`; empty
// when the folder is absent.
std::vector<std::string> corpus_files(const std::vector<std::string> &leave_out = {});

// Writes `parts` (name, data) in order to `path` as a ZIP archive of stored
// entries.  On failure returns false with the reason in `error`.
bool write_stored_zip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &parts,
                      std::string &error);

// Small packages and images that tests make for themselves.

using Parts = std::vector<std::pair<std::string, std::string>>;

// The XPS namespace.
extern const char kXpsNs[];

// Writes a one-page package of 240 x 240 units to `path` with the `extra`
// parts.  `page` is the whole FixedPage (or UTF-16 markup) when it starts
// with "<FixedPage", "<x:" or a UTF-16 byte order mark, else the page's
// content.  Fails the current test when it cannot be written.
void write_xps(const std::string &path, const std::string &page, const Parts &extra = Parts());
// The same with a page of each of `pages`, in order.
void write_xps_pages(const std::string &path, const std::vector<std::string> &pages, const Parts &extra = Parts());

// Path data of the rectangle at (x, y) of `w` x `h`.
std::string rect(double x, double y, double w, double h);

// An OLE compound file of 512-byte sectors whose first directory sector
// holds the root entry and a stream named `stream` ("EncryptedPackage": a
// rights-managed package).
std::string compound_file(const std::string &stream);

// `n` x `n` RGB pixels (3 bytes a pixel) in red, green, blue and black
// quadrants: any flip shows.
std::vector<uint8_t> quadrants(int n);

// A PNG of `w` x `h` pixels from `pixels`, 1 byte a pixel (gray), 3 (RGB)
// or 4 (RGBA) as `channels` says; `idat` replaces the compressed data when not
// empty.
std::string make_png(int w, int h, int channels, const std::vector<uint8_t> &pixels,
                     const std::string &idat = std::string());

// A gray PNG of `w` x `h` levels of `depth` bits (1, 2, 4 or 8), a byte a
// level in `levels`; with `spare_set`, the bits of a row's last byte past
// its last level set.
std::string make_gray_png(int w, int h, int depth, const std::vector<uint8_t> &levels, bool spare_set = false);

// An uncompressed TIFF of `w` x `h` pixels from `pixels`, 1 byte a pixel
// (gray), 3 (RGB) or 4 (RGB with unassociated alpha), in strips of
// `rows_per_strip` rows; `compression` is written as the compression
// (the data stays as it is) and the last strip declared `cut_last` bytes
// shorter than its pixels.
std::string make_tiff(int w, int h, int channels, const std::vector<uint8_t> &pixels, int rows_per_strip,
                      uint16_t compression = 1, size_t cut_last = 0);

// A baseline JPEG of the quadrants, `n` x `n` pixels; with `arithmetic`,
// its data arithmetic-coded (a frame that PDF readers do not decode).
std::string make_jpeg(int n, bool arithmetic = false);

// `font` obfuscated as an XPS package holds it in a part named by `guid`.
std::string obfuscate_font(std::string font, const std::string &guid);

}  // namespace rendak_test

// Skips the current test when a fixture cannot be made for lack of a font.
#define RENDAK_MAKE_FIXTURE(kind, path)                                                                                \
  do {                                                                                                                 \
    int rc_ = ::rendak_test::make_fixture(kind, path);                                                                 \
    if (rc_ == 77)                                                                                                     \
      GTEST_SKIP() << "no system TrueType font for the fixture " << (kind);                                            \
    ASSERT_EQ(rc_, 0) << "fixture generator failed for " << (kind);                                                    \
  } while (0)

#endif
