/*
 * Test helpers for rendak: they run external programs with captured output, make temporary
 * directories that are removed with their contents, read and list files, run rendak's interpreter
 * in process, and build test inputs byte by byte. The builders layer on each other: write_xps
 * wraps write_xps_pages, which assembles an XPS package and stores it through write_stored_zip,
 * and make_png and make_gray_png share png_file and png_chunk. make_jpeg encodes the quadrants
 * pattern, which callers can also use as raw pixels.
 */
#include "rendak_test_util.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <jpeglib.h>
#include <zlib.h>

#include "run/interpreter_main.h"
#include "package/zip_package.h"

// The process environment, passed unchanged to spawned children.
extern char **environ;

namespace rendak_test {

CommandResult run_command(const std::vector<std::string> &argv)
{
    CommandResult r;
    int out_pipe[2], err_pipe[2];
    // O_CLOEXEC keeps the pipe ends out of the child after exec. dup2 onto descriptors 1 and 2
    // clears that flag on the copies, so only those survive.
    if (pipe2(out_pipe, O_CLOEXEC) != 0)
        return r;
    if (pipe2(err_pipe, O_CLOEXEC) != 0) {
        close(out_pipe[0]);
        close(out_pipe[1]);
        return r;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_adddup2(&fa, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&fa, err_pipe[1], 2);
    // The child's stdin reads /dev/null, so a program that waits for input sees end of file
    // instead of blocking.
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char *> args;
    for (const std::string &a : argv)
        args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    pid_t pid = 0;
    // posix_spawnp searches PATH for args[0]. The argv pointers stay valid because argv outlives
    // the call.
    int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    // The parent's write ends must be closed, or its reads would never see end of file after the
    // child exits.
    close(out_pipe[1]);
    close(err_pipe[1]);
    if (rc == 0) {
        // Both pipes are polled together so that a child filling one pipe while the parent blocks
        // reading the other cannot deadlock.
        pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
        std::string *sinks[2] = {&r.out, &r.err};
        int open_count = 2;
        while (open_count > 0) {
            if (poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || fds[i].revents == 0)
                    continue;
                char buf[65536];
                ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<size_t>(n));
                } else if (n == 0 || errno != EINTR) {
                    fds[i].fd = -1;
                    --open_count;
                }
            }
        }
        int status = 0;
        // The child is reaped only after both pipes close. A child killed by a signal reports
        // status -1.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) { }
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    close(out_pipe[0]);
    close(err_pipe[0]);
    return r;
}

bool have_program(const std::string &name)
{
    // If PATH is unset, /usr/bin and /bin are searched. Empty entries are skipped rather than
    // taken as the current directory.
    const char *path = std::getenv("PATH");
    std::stringstream ss(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(ss, dir, ':')) {
        if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0)
            return true;
    }
    return false;
}

namespace {

void remove_tree(const std::string &path)
{
    DIR *d = opendir(path.c_str());
    if (d != nullptr) {
        while (dirent *e = readdir(d)) {
            std::string n = e->d_name;
            if (n == "." || n == "..")
                continue;
            std::string p = path + "/" + n;
            struct stat st;
            // lstat keeps a symbolic link to a directory from being followed: the link itself is
            // unlinked.
            if (lstat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
                remove_tree(p);
            else
                unlink(p.c_str());
        }
        closedir(d);
    }
    // The directory is removed after its entries, and rmdir is still tried when it cannot be
    // opened.
    rmdir(path.c_str());
}

}  // namespace

TempDir::TempDir()
{
    const char *tmp = std::getenv("TMPDIR");
    // TMPDIR is used only when it is an absolute path. mkdtemp replaces the XXXXXX in place, which
    // is why it gets a writable, NUL-terminated copy.
    std::string templ = std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/rendak-test-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    // If creation fails, path_ stays empty and the destructor removes nothing.
    if (mkdtemp(buf.data()) != nullptr)
        path_ = buf.data();
}

TempDir::~TempDir()
{
    if (!path_.empty())
        remove_tree(path_);
}

std::vector<std::string> TempDir::list() const
{
    std::vector<std::string> names;
    DIR *d = opendir(path_.c_str());
    if (d == nullptr)
        return names;
    while (dirent *e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..")
            names.push_back(n);
    }
    closedir(d);
    // Entries are sorted by name, so the order does not depend on readdir.
    std::sort(names.begin(), names.end());
    return names;
}

int make_fixture(const std::string &kind, const std::string &path)
{
    // Returns the exit status of the fixture script, which writes a file of the given kind to
    // path.
    CommandResult r = run_command({"/usr/bin/python3", RENDAK_FIXTURE_SCRIPT, kind, path});
    return r.status;
}

int convert(const std::vector<std::string> &args)
{
    // "rendak" fills argv[0] as a program name would. The strings are non-const copies because
    // interpreter_main takes char**.
    std::vector<std::string> all {"rendak"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char *> argv;
    for (std::string &a : all)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    return rendak::interpreter_main(static_cast<int>(all.size()), argv.data(), 0);
}

std::string read_file(const std::string &path)
{
    std::ifstream f(path, std::ios::binary);
    std::stringstream ss;
    // A file that cannot be opened yields an empty string, which read_bmp24 and read_ppm then
    // reject by size.
    ss << f.rdbuf();
    return ss.str();
}

void write_file(const std::string &path, const std::string &data)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f << data;
}

bool file_exists(const std::string &path)
{
    struct stat st;
    // True for any kind of entry. stat follows symbolic links, so a dangling link counts as
    // absent.
    return stat(path.c_str(), &st) == 0;
}

std::string corpus_dir() { return std::string(FOLIVANE_SHARED_DIR) + "/corpus/xps"; }

std::vector<std::string> corpus_files(const std::vector<std::string> &leave_out)
{
    std::vector<std::string> files;
    DIR *d = opendir(corpus_dir().c_str());
    if (d == nullptr)
        return files;
    while (dirent *e = readdir(d)) {
        const std::string n = e->d_name;
        // Only names longer than ".xps" and ending in it are listed, and the list is sorted so
        // that parameterised test names keep a stable order.
        if (n.size() > 4 && n.compare(n.size() - 4, 4, ".xps") == 0 &&
            std::find(leave_out.begin(), leave_out.end(), n) == leave_out.end())
            files.push_back(n);
    }
    closedir(d);
    std::sort(files.begin(), files.end());
    return files;
}

bool write_stored_zip(const std::string &path, const std::vector<std::pair<std::string, std::string>> &parts,
                      std::string &error)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = path + ": " + std::strerror(errno);
        return false;
    }
    rendak::StoredZipWriter zip(fd);
    bool ok = true;
    for (const auto &p : parts)
        if (ok)
            ok = zip.add(p.first, p.second);
    if (ok)
        ok = zip.finish();
    if (!ok)
        error = zip.error();
    // A close error is reported only when nothing failed before, so the first error is kept.
    if (::close(fd) != 0 && ok) {
        error = path + ": " + std::strerror(errno);
        ok = false;
    }
    return ok;
}

const char kXpsNs[] = "http://schemas.microsoft.com/xps/2005/06";

void write_xps(const std::string &path, const std::string &page, const Parts &extra)
{
    write_xps_pages(path, {page}, extra);
}

void write_xps_pages(const std::string &path, const std::vector<std::string> &pages, const Parts &extra)
{
    std::string content;
    Parts fpages;
    for (const std::string &page : pages) {
        std::string fpage = page;
        // Text that already starts with a FixedPage element, an x: element or the two given bytes
        // is stored as it is. Anything else is wrapped in a 240x240 FixedPage.
        if (page.compare(0, 10, "<FixedPage") != 0 && page.compare(0, 3, "<x:") != 0 &&
            page.compare(0, 2, "\xFF\xFE") != 0)
            fpage = std::string("<FixedPage xmlns=\"") + kXpsNs +
                "\" xmlns:x=\"http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key\" "
                "Width=\"240\" Height=\"240\" xml:lang=\"und\">" +
                page + "</FixedPage>";
        // Pages are named Doc/1.fpage, Doc/2.fpage, ... in the order given, and the FixedDocument
        // lists them in that same order.
        const std::string name = "Doc/" + std::to_string(fpages.size() + 1) + ".fpage";
        content += "<PageContent Source=\"/" + name + "\"/>";
        fpages.emplace_back(name, fpage);
    }
    Parts parts = {
        {"[Content_Types].xml",
         "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
         "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
         "<Default Extension=\"fdseq\" ContentType=\"application/vnd.ms-package.xps-fixeddocumentsequence+xml\"/>"
         "<Default Extension=\"fdoc\" ContentType=\"application/vnd.ms-package.xps-fixeddocument+xml\"/>"
         "<Default Extension=\"fpage\" ContentType=\"application/vnd.ms-package.xps-fixedpage+xml\"/>"
         "<Default Extension=\"png\" ContentType=\"image/png\"/>"
         "<Default Extension=\"jpg\" ContentType=\"image/jpeg\"/>"
         "<Default Extension=\"tif\" ContentType=\"image/tiff\"/>"
         "<Default Extension=\"odttf\" ContentType=\"application/vnd.ms-package.obfuscated-opentype\"/></Types>"},
        {"_rels/.rels",
         "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
         "<Relationship Id=\"R0\" Type=\"http://schemas.microsoft.com/xps/2005/06/fixedrepresentation\" "
         "Target=\"/FixedDocumentSequence.fdseq\"/></Relationships>"},
        {"FixedDocumentSequence.fdseq",
         std::string("<FixedDocumentSequence xmlns=\"") + kXpsNs +
             "\"><DocumentReference Source=\"/Doc/FixedDocument.fdoc\"/></FixedDocumentSequence>"},
        {"Doc/FixedDocument.fdoc",
         std::string("<FixedDocument xmlns=\"") + kXpsNs + "\">" + content + "</FixedDocument>"}};
    parts.insert(parts.end(), fpages.begin(), fpages.end());
    // Extra parts go after the generated ones, so callers can add images or fonts that the pages
    // refer to.
    parts.insert(parts.end(), extra.begin(), extra.end());
    std::string error;
    // A gtest assertion in a void helper ends only this function on failure, not the calling test.
    ASSERT_TRUE(write_stored_zip(path, parts, error)) << error;
}

std::string rect(double x, double y, double w, double h)
{
    char b[160];
    // A closed four-corner path: rect(10,20,30,40) gives "M 10,20 L 40,20 40,60 10,60 Z".
    std::snprintf(b, sizeof b, "M %g,%g L %g,%g %g,%g %g,%g Z", x, y, x + w, y, x + w, y + h, x, y + h);
    return b;
}

std::string compound_file(const std::string &stream)
{
    std::string f("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8);
    // 1024 zero bytes: a 512-byte header, then one sector holding the directory entries at 512 and
    // 640.
    f.resize(1024, '\0');
    f[0x1A] = 3;  // major version
    f[0x1C] = '\xFE';
    f[0x1D] = '\xFF';
    f[0x1E] = 9;  // 512-byte sectors
    // Names are written as UTF-16LE: each character's high byte is left as 0 from the zero fill.
    // The byte at +0x40 is the name's length in bytes, terminator included, so "Root Entry" gives
    // 22.
    auto entry = [&](size_t at, const std::string &name) {
        for (size_t i = 0; i < name.size(); ++i)
            f[at + 2 * i] = name[i];
        f[at + 0x40] = static_cast<char>(2 * (name.size() + 1));
    };
    entry(512, "Root Entry");
    entry(512 + 128, stream);
    return f;
}

std::vector<uint8_t> quadrants(int n)
{
    std::vector<uint8_t> rgb;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            // q = 2 for the bottom half plus 1 for the right half. With odd n the right and bottom
            // halves take the extra column and row: for n=5, n/2=2, so x 2..4 are on the right.
            const int q = (y >= n / 2 ? 2 : 0) + (x >= n / 2 ? 1 : 0);
            const uint8_t c[4][3] = {{255, 0, 0}, {0, 160, 0}, {0, 0, 255}, {0, 0, 0}};
            rgb.insert(rgb.end(), c[q], c[q] + 3);
        }
    return rgb;
}

namespace {

std::string be32(uint32_t v)
{
    std::string s(4, '\0');
    // Big-endian, most significant byte first, as PNG requires for lengths and CRCs.
    for (int i = 0; i < 4; ++i)
        s[i] = static_cast<char>(v >> (24 - 8 * i));
    return s;
}

std::string png_chunk(const std::string &kind, const std::string &data)
{
    const std::string body = kind + data;
    // The length counts only the data, while the CRC covers the chunk type and the data.
    return be32(static_cast<uint32_t>(data.size())) + body +
        be32(static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef *>(body.data()), body.size())));
}

}  // namespace

namespace {

std::string png_file(int w, int h, int depth, char colour_type, const std::string &raw, const std::string &idat)
{
    std::string z(compressBound(raw.size()), '\0');
    uLongf zn = z.size();
    compress(reinterpret_cast<Bytef *>(&z[0]), &zn, reinterpret_cast<const Bytef *>(raw.data()), raw.size());
    z.resize(zn);
    // IHDR holds width, height, bit depth, colour type and three zero bytes for the compression,
    // filter and interlace methods.
    const std::string ihdr = be32(w) + be32(h) + static_cast<char>(depth) + colour_type + std::string(3, '\0');
    // A non-empty idat replaces the compressed pixels, so callers can store arbitrary IDAT
    // contents.
    return std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", ihdr) + png_chunk("IDAT", idat.empty() ? z : idat) +
        png_chunk("IEND", "");
}

}  // namespace

std::string make_png(int w, int h, int channels, const std::vector<uint8_t> &pixels, const std::string &idat)
{
    const size_t row = static_cast<size_t>(w) * channels;
    std::string raw;
    for (int y = 0; y < h; ++y) {
        // Each row starts with filter type 0, so the following bytes are the pixels unchanged.
        raw += '\0';
        raw.append(reinterpret_cast<const char *>(&pixels[static_cast<size_t>(y) * row]), row);
    }
    // 4 channels give RGBA (6), 1 gives greyscale (0), and any other count gives RGB (2).
    const char colour_type = channels == 4 ? '\x06' : channels == 1 ? '\x00' : '\x02';
    return png_file(w, h, 8, colour_type, raw, idat);
}

std::string make_gray_png(int w, int h, int depth, const std::vector<uint8_t> &levels, bool spare_set)
{
    const int per_byte = 8 / depth;
    std::string raw;
    for (int y = 0; y < h; ++y) {
        raw += '\0';
        for (int x = 0; x < w; x += per_byte) {
            unsigned byte = 0;
            for (int k = 0; k < per_byte; ++k)
                byte = byte << depth |
                    (x + k < w       ? levels[static_cast<size_t>(y) * w + x + k]
                         : spare_set ? (1u << depth) - 1
                                     : 0);
            raw += static_cast<char>(byte);
        }
    }
    return png_file(w, h, depth, '\0', raw, std::string());
}

std::string make_tiff(int w, int h, int channels, const std::vector<uint8_t> &pixels, int rows_per_strip,
                      uint16_t compression, size_t cut_last)
{
    const size_t row_bytes = static_cast<size_t>(w) * channels;
    const int strips = (h + rows_per_strip - 1) / rows_per_strip;
    struct Entry {
        uint16_t tag, type;
        uint32_t count, value;
    };
    // The directory, then bits a sample, strip offsets and counts, pixels.
    const uint32_t entries = channels == 4 ? 11 : 10;
    // For 3 channels and 10 entries: the directory is at 8, the bits array at 8+2+120+4 = 134, the
    // offsets at 140, the counts at 144 with one strip, and the pixels at 148.
    const uint32_t ifd = 8, bits_at = ifd + 2 + entries * 12 + 4;
    const uint32_t offsets_at = bits_at + 2 * channels, counts_at = offsets_at + 4 * strips;
    const uint32_t data_at = counts_at + 4 * strips;
    std::vector<Entry> e = {{256, 4, 1, uint32_t(w)},
                            {257, 4, 1, uint32_t(h)},
                            {258, 3, uint32_t(channels), channels == 1 ? 8u : bits_at},
                            {259, 3, 1, compression},
                            {262, 3, 1, channels == 1 ? 1u : 2u},
                            {273, 4, uint32_t(strips), strips == 1 ? data_at : offsets_at},
                            {277, 3, 1, uint32_t(channels)},
                            {278, 4, 1, uint32_t(rows_per_strip)},
                            {279, 4, uint32_t(strips), strips == 1 ? uint32_t(pixels.size() - cut_last) : counts_at},
                            {284, 3, 1, 1}};
    if (channels == 4)
        e.push_back({338, 3, 1, 2});  // unassociated alpha
    std::string out("II*\0", 4);
    auto le16 = [&](uint32_t v) { out += char(v & 0xFF), out += char(v >> 8 & 0xFF); };
    auto le32 = [&](uint32_t v) { le16(v & 0xFFFF), le16(v >> 16); };
    le32(ifd);
    le16(entries);
    for (const Entry &x : e) {
        le16(x.tag);
        le16(x.type);
        le32(x.count);
        // A one-value 16-bit entry stores its value in the first two bytes of the 4-byte field,
        // padded with zeros.
        if (x.type == 3 && x.count == 1)
            le16(x.value), le16(0);
        else
            le32(x.value);
    }
    // A next-directory offset of 0 ends the directory chain.
    le32(0);
    for (int c = 0; c < channels; ++c)
        le16(8);
    for (int s = 0; s < strips; ++s)
        le32(data_at + static_cast<uint32_t>(row_bytes * rows_per_strip * s));
    for (int s = 0; s < strips; ++s) {
        const size_t rows = std::min(rows_per_strip, h - s * rows_per_strip);
        // The last strip's declared length is cut_last bytes shorter than its rows, though every
        // pixel byte is still written.
        le32(static_cast<uint32_t>(row_bytes * rows - (s + 1 == strips ? cut_last : 0)));
    }
    out.append(reinterpret_cast<const char *>(pixels.data()), pixels.size());
    return out;
}

std::string make_jpeg(int n, bool arithmetic)
{
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *buf = nullptr;
    unsigned long size = 0;
    // jpeg_mem_dest allocates buf as the encoder grows it. It is copied and freed after the
    // compressor is destroyed.
    jpeg_mem_dest(&c, &buf, &size);
    c.image_width = n;
    c.image_height = n;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // arithmetic selects arithmetic coding in place of the default Huffman coding.
    c.arith_code = arithmetic ? TRUE : FALSE;
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> rgb = quadrants(n);
    for (int y = 0; y < n; ++y) {
        JSAMPROW row = &rgb[static_cast<size_t>(y) * n * 3];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    std::string out(reinterpret_cast<char *>(buf), size);
    free(buf);
    return out;
}

std::string obfuscate_font(std::string font, const std::string &guid)
{
    // The key is the GUID's bytes, reversed, over the first 32 bytes.
    std::string hex;
    for (char c : guid)
        if (c != '-')
            hex += c;
    // Fonts shorter than 32 bytes are returned unchanged. Key byte i comes from hex digits
    // 2*(15-i) and 2*(15-i)+1, so i=0 uses the last two digits, and the same key applies to bytes
    // i and i+16.
    for (int i = 0; i < 16 && font.size() >= 32; ++i) {
        const int key = std::stoi(hex.substr(static_cast<size_t>(2 * (15 - i)), 2), nullptr, 16);
        font[i] = static_cast<char>(font[i] ^ key);
        font[i + 16] = static_cast<char>(font[i + 16] ^ key);
    }
    return font;
}

}  // namespace rendak_test
