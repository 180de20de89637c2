// Tests of the Standard security handler: O, U and the file key against
// qpdf's, whole encrypted documents against qpdf, pikepdf, pypdf, poppler,
// MuPDF and Ghostscript, and the encryption of stream bodies and strings.

#include "pdfw.h"
#include "pdfw_crypto.h"
#include "pdfw_document.h"
#include "pdfw_document_seam.h"
#include "pdfw_internal.h"
#include "pdfw_security.h"
#include "pdfw_security_internal.h"

#include <gtest/gtest.h>

#include <ctype.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "test_util.h"

#if __has_include("pdfw_info.h")
#  include "pdfw_info.h"
#  define HAVE_INFO_MODULE 1
#endif

namespace {

using testutil::quote;

// ---- helpers ---------------------------------------------------------------

std::vector<std::pair<int, std::string>> g_reports;

// Appends each report to the shared list, storing a null text as empty. Tests clear `g_reports`
// before the step they check, so whatever remains belongs to that step. Only the main test thread
// calls this: the worker threads in `run_parallel` run shell commands only.
void capture_report(pdfw_context *, int kind, const char *text) { g_reports.emplace_back(kind, text ? text : ""); }

// Writes lower-case digits, high nibble first, two per byte, so byte 0xA5 gives "a5". The Encrypt
// dictionary test upper-cases the result itself, because the writer emits upper-case digits.
std::string hex(const unsigned char *p, size_t n)
{
    static const char digits[] = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

// Reads two digits at a time and drops an odd trailing digit, so "0a1" gives the single byte 0x0a.
// A non-hex pair makes `std::stoi` throw.
std::vector<unsigned char> unhex(const std::string &text)
{
    std::vector<unsigned char> out;
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(static_cast<unsigned char>(std::stoi(text.substr(i, 2), nullptr, 16)));
    return out;
}

// True only when every named tool is found. An empty list gives true.
bool have_tools(std::initializer_list<const char *> names)
{
    for (const char *n : names)
        if (!testutil::have_tool(n))
            return false;
    return true;
}

// Exit code 0 means both pikepdf and pypdf imported. If either one is missing, the tests that need
// the Python readers are skipped or reduced.
bool have_python_modules() { return testutil::run_python("import pikepdf, pypdf").exit_code == 0; }

// Runs shell commands on a few threads; results in the order given.
std::vector<testutil::CommandResult> run_parallel(const std::vector<std::string> &commands)
{
    // The results are sized up front, so each worker writes only the slot whose index it drew. No
    // lock is needed, and the output order matches `commands`.
    std::vector<testutil::CommandResult> results(commands.size());
    std::atomic<size_t> next {0};
    // Clamps the thread count to 2..8. `hardware_concurrency` may return 0, which still gives 2
    // workers; a 16-core machine gets 8.
    unsigned workers = std::max(2u, std::min(8u, std::thread::hardware_concurrency()));
    std::vector<std::thread> threads;
    for (unsigned w = 0; w < workers; ++w)
        threads.emplace_back([&] {
            for (;;) {
                // The atomic post-increment hands out each index exactly once. A worker stops as
                // soon as it draws an index past the end.
                size_t i = next++;
                if (i >= commands.size())
                    break;
                results[i] = testutil::run(commands[i]);
            }
        });
    // Joins every worker before returning, so every slot of `results` is filled when the caller
    // reads it.
    for (auto &t : threads)
        t.join();
    return results;
}

// Output lines that are not the checkers' harmless notices.
std::string complaints(const std::string &output)
{
    // Drops empty lines, the ICC notice and any line that starts with "page ". `rfind` with
    // position 0 acts as a prefix test. The renderer checks expect an empty remainder, and the
    // mutool show check expects exactly `kPage1`.
    std::istringstream in(output);
    std::string line, kept;
    while (std::getline(in, line)) {
        if (line.empty() || line.find("ICC support is not available") != std::string::npos ||
            line.rfind("page ", 0) == 0)  // mutool's progress lines
            continue;
        kept += line + "\n";
    }
    return kept;
}

// The leading "% first page" comment serves as a marker. Tests require it to be absent from the
// encrypted file, and the continued-encryption test reads it back as the first line of the
// decrypted page.
const char *const kPage1 = "% first page\n0.2 0.4 0.6 rg 72 600 200 100 re f\n1 0 0 RG 4 w 72 72 m 540 720 l S\n";
const char *const kPage2 = "% second page\nq 0 0 1 rg 100 100 300 300 re f Q\n0 g 300 400 50 50 re f\n";
// Holds parentheses and a backslash, which a literal string would have to escape. Readers compare
// the decrypted bytes against this exact text.
const char *const kSecret = "Secret (string) \\ text";

// Options for `make_doc`. By default: no encryption, permission bits 0, a 16-byte key, empty
// passwords, compression level 6 and two pages. A `revision` of 0 keeps the revision that
// `pdfw_set_encryption` chose.
struct DocOptions {
    int mode = PDFW_ENCRYPT_NONE;
    int permissions = 0;
    int key_length = 16;
    const char *owner = "";
    const char *user = "";
    int level = 6;
    int revision = 0;
    std::vector<std::string> pages = {kPage1, kPage2};
};

struct Doc {
    std::string path;
    int string_object = 0;  // an object holding /S, the secret string
    std::vector<int> content_objects;  // the pages' content streams
    // Copied from `g_reports` once the document is closed and deleted, so it includes reports from
    // close-time writing.
    std::vector<std::pair<int, std::string>> reports;
    std::string key;  // the file key as hexadecimal digits
};

// Writes a small document: one object holding a string, then the pages.
Doc make_doc(const std::string &path, const DocOptions &o)
{
    Doc doc;
    doc.path = path;
    // Cleared so that `doc.reports` holds only this document's reports.
    g_reports.clear();
    pdfw_context *ctx = pdfw_create();
    pdfw_set_report_hook(ctx, capture_report);
    // The compression level is set on the context directly, before the file is opened and before
    // encryption is set up.
    ctx->compression = o.level;
    // `EXPECT` rather than `ASSERT`: this helper returns a value, and `ASSERT` needs a void
    // function.
    EXPECT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
    pdfw_set_encryption(ctx, o.mode, o.permissions, o.key_length, o.owner, o.user);
    if (o.revision)
        pdfw_set_security_revision(ctx, o.revision);
    // The file key is captured right after set-up and after any revision override. Closing the
    // document zeroes the whole security state (see the wiping test), so it cannot be read later.
    doc.key = hex(ctx->security.file_key, static_cast<size_t>(ctx->security.key_length));

    doc.string_object = pdfw_begin_object(ctx, 0);
    pdfw_puts(ctx, " <</Type /VexilTest /S ");
    // Under encryption the secret is written as a hex string, encrypted with the key of this
    // object number and generation 0; without encryption it is written as a text string. Both
    // paths must read back as `kSecret`.
    if (ctx->security.mode != PDFW_ENCRYPT_NONE) {
        pdfw_puts(ctx, "<");
        pdfw_write_encrypted_hex(ctx, doc.string_object, 0, kSecret);
        pdfw_puts(ctx, ">");
    } else {
        pdfw_write_text_string(ctx, kSecret);
    }
    pdfw_puts(ctx, ">> endobj ");

    for (const std::string &content : o.pages) {
        pdfw_begin_page(ctx, 612, 792, 0);
        // After `pdfw_begin_page`, the last entry of `ctx->streams` is the new page's content
        // stream. Its number lets callers find the body in `stream_bodies` and name it to `mutool
        // show`.
        if (ctx->stream_count > 0)
            doc.content_objects.push_back(ctx->streams[ctx->stream_count - 1]);
        pdfw_puts(ctx, content.c_str());
        pdfw_end_page(ctx);
    }
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    doc.reports = g_reports;
    return doc;
}

// Formats each report as "kind: text" on its own line, for failure messages.
std::string reports_text(const std::vector<std::pair<int, std::string>> &reports)
{
    std::string s;
    for (auto &r : reports)
        s += std::to_string(r.first) + ": " + r.second + "\n";
    return s;
}

// Clears the two lowest bits and forces on 0xFFFFF0C0, the bits a Standard handler's P must have
// set. Worked values: 0 gives -3904; 4+2048 gives 0xFFFFF8C4 = -1852; -1 gives 0xFFFFFFFC = -4; 3
// loses both low bits and gives -3904.
int32_t expected_p(int permissions)
{
    return static_cast<int32_t>((static_cast<uint32_t>(permissions) & 0xFFFFFFFCu) | 0xFFFFF0C0u);
}

// A context with an open document kept in memory.
struct OpenContext {
    pdfw_context *ctx;
    OpenContext()
    {
        g_reports.clear();
        ctx = pdfw_create();
        pdfw_set_report_hook(ctx, capture_report);
        pdfw_open_file(ctx, nullptr);
    }
    ~OpenContext() { pdfw_delete(ctx); }
    std::string output() const
    {
        size_t n = 0;
        const unsigned char *p = pdfw_output_data(ctx, &n);
        // Copies the current buffer. When there is no data, the result is an empty string.
        return p ? std::string(reinterpret_cast<const char *>(p), n) : std::string();
    }
};

// ---- permissions and the Encrypt dictionary --------------------------------

TEST(SecurityPermissions, PValuesAndEncryptDictionary)
{
    // Pairs of asked permissions and the P expected in the dictionary. The sets cover zero, all
    // eight bits, print with high-resolution print, all bits through -1, and only the two low
    // bits, which are ignored.
    struct Case {
        int permissions;
        int32_t p;
    } cases[] = {{0, -3904}, {4 + 8 + 16 + 32 + 256 + 512 + 1024 + 2048, -4}, {4 + 2048, -1852}, {-1, -4}, {3, -3904}};
    for (const Case &c : cases) {
        for (int mode : {PDFW_ENCRYPT_RC4, PDFW_ENCRYPT_AES}) {
            OpenContext oc;
            pdfw_set_encryption(oc.ctx, mode, c.permissions, 16, "o", "u");
            // The stored value is checked alongside the helper, so both the context and
            // `expected_p` must agree with the table.
            EXPECT_EQ(oc.ctx->security.permissions, c.p) << c.permissions;
            EXPECT_EQ(expected_p(c.permissions), c.p);
            // Measuring the buffer before the call isolates exactly the bytes that
            // `pdfw_write_encrypt_dict` appends.
            size_t before = oc.output().size();
            pdfw_write_encrypt_dict(oc.ctx);
            std::string dict = oc.output().substr(before);
            EXPECT_NE(dict.find("/P " + std::to_string(c.p) + " "), std::string::npos) << dict;
        }
    }
}

TEST(SecurityPermissions, EncryptDictionaryBytes)
{
    // Expected opening bytes of the dictionary for each case. A 40-bit RC4 key gives R 2 with
    // Length 40. A 128-bit RC4 key gives R 3. AES gives V 4, R 4 and a StdCF crypt filter using
    // AESV2 for both strings and streams.
    struct Case {
        int mode;
        int key_length;
        const char *head;
    } cases[] = {
        {PDFW_ENCRYPT_RC4, 5, " <</Filter /Standard /V 2 /Length 40 /R 2 /P -3904 /O<"},
        {PDFW_ENCRYPT_RC4, 16, " <</Filter /Standard /V 2 /Length 128 /R 3 /P -3904 /O<"},
        {2, 16, " <</Filter /Standard /V 2 /Length 128 /R 3 /P -3904 /O<"},  // any mode but 0 and 3 is RC4
        {PDFW_ENCRYPT_AES, 16,
         " <</Filter/Standard/Length 128/R 4/V 4/CF<</StdCF<</Length 16/AuthEvent/DocOpen/CFM/AESV2>>>>/StrF/StdCF/"
         "StmF/StdCF /P -3904 /O<"},
    };
    for (const Case &c : cases) {
        OpenContext oc;
        pdfw_set_encryption(oc.ctx, c.mode, 0, c.key_length, "owner", "user");
        size_t before = oc.output().size();
        pdfw_write_encrypt_dict(oc.ctx);
        std::string dict = oc.output().substr(before);
        // The object number is assigned when the dictionary is written and must be positive. The
        // expected text is prefixed with it.
        int number = oc.ctx->security.encrypt_object;
        ASSERT_GT(number, 0);
        std::string expected = std::to_string(number) + " 0 obj " + c.head;
        ASSERT_EQ(dict.substr(0, expected.size()), expected);
        std::string tail = dict.substr(expected.size());
        // O and U: 64 upper-case digits each.
        std::string O = hex(oc.ctx->security.O, 32), U = hex(oc.ctx->security.U, 32);
        std::transform(O.begin(), O.end(), O.begin(), ::toupper);
        std::transform(U.begin(), U.end(), U.begin(), ::toupper);
        EXPECT_EQ(tail, O + "> /U<" + U + "> >> endobj ");
    }
}

// ---- set-up ------------------------------------------------------------------

TEST(SecuritySetup, PasswordsAreBytesCutAt32)
{
    OpenContext oc;
    // The owner password is 40 bytes and the user password 39. Only the first 32 bytes of each may
    // be kept.
    std::string long_owner(40, 'o'), long_user = "0123456789abcdef0123456789ABCDEF-beyond";
    pdfw_set_encryption(oc.ctx, PDFW_ENCRYPT_RC4, 0, 16, long_owner.c_str(), long_user.c_str());
    // The stored buffers hold exactly 32 bytes with no terminator, so they are compared as 32-byte
    // strings.
    EXPECT_EQ(std::string(reinterpret_cast<char *>(oc.ctx->security.owner_password), 32), long_owner.substr(0, 32));
    EXPECT_EQ(std::string(reinterpret_cast<char *>(oc.ctx->security.user_password), 32), long_user.substr(0, 32));
    unsigned char O[32], U[32];
    memcpy(O, oc.ctx->security.O, 32);
    memcpy(U, oc.ctx->security.U, 32);
    // The same keys from the 32-byte prefixes (the identifier kept).
    memset(oc.ctx->security.owner_password, 0, 32);
    memcpy(oc.ctx->security.owner_password, long_owner.data(), 32);
    // O is recomputed before U because the Standard handler's file key, and so U, is derived from
    // O.
    pdfw_compute_owner_key(oc.ctx);
    pdfw_compute_user_key_r3(oc.ctx);
    EXPECT_EQ(hex(O, 32), hex(oc.ctx->security.O, 32));
    EXPECT_EQ(hex(U, 32), hex(oc.ctx->security.U, 32));

    // Short passwords are zero-filled; null counts as empty.
    pdfw_set_encryption(oc.ctx, PDFW_ENCRYPT_RC4, 0, 16, "abc", nullptr);
    unsigned char expected[32] = {'a', 'b', 'c'};
    EXPECT_EQ(memcmp(oc.ctx->security.owner_password, expected, 32), 0);
    unsigned char zeros[32] = {0};
    EXPECT_EQ(memcmp(oc.ctx->security.user_password, zeros, 32), 0);
}

TEST(SecuritySetup, KeyLengthsModesAndRevisions)
{
    // Each row gives the requested mode and key length, then the resulting mode, key length and
    // revision. Mode 2 behaves as RC4. AES forces a 16-byte key even when 5 is asked, and always
    // uses revision 4.
    struct Case {
        int mode, key_length;
        int want_mode, want_length, want_revision;
    } cases[] = {
        {PDFW_ENCRYPT_RC4, 5, PDFW_ENCRYPT_RC4, 5, 2},
        {PDFW_ENCRYPT_RC4, 16, PDFW_ENCRYPT_RC4, 16, 3},
        {2, 5, 2, 5, 2},
        {PDFW_ENCRYPT_AES, 16, PDFW_ENCRYPT_AES, 16, 4},
        {PDFW_ENCRYPT_AES, 5, PDFW_ENCRYPT_AES, 16, 4},
        {PDFW_ENCRYPT_NONE, 16, PDFW_ENCRYPT_NONE, 0, 0},
    };
    for (const Case &c : cases) {
        OpenContext oc;
        pdfw_set_encryption(oc.ctx, c.mode, 0, c.key_length, "o", "u");
        EXPECT_EQ(oc.ctx->security.mode, c.want_mode);
        // With encryption off, key length and revision are not checked.
        if (c.want_mode == PDFW_ENCRYPT_NONE)
            continue;
        EXPECT_EQ(oc.ctx->security.key_length, c.want_length);
        EXPECT_EQ(pdfw_security_revision(oc.ctx), c.want_revision);
        // The object RC4 key: 10 bytes for 5-byte file keys, 16 for 16-byte keys.
        EXPECT_EQ(std::min(c.want_length + 5, 16), c.want_length == 5 ? 10 : 16);
    }
    // A key length other than 5 or 16 is reported and 16 is used.
    OpenContext oc;
    // A 7-byte key is not accepted: an argument report is raised and 16 bytes are used instead.
    pdfw_set_encryption(oc.ctx, PDFW_ENCRYPT_RC4, 0, 7, "o", "u");
    EXPECT_EQ(oc.ctx->security.key_length, 16);
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports.back().first, PDFW_REPORT_ARGUMENT);
}

// AES came with version 1.6 of the format: a document using it says at
// least that in its header, whether the output is a file or memory; a
// higher version stays, and the other modes keep the version asked for.
TEST(SecuritySetup, AesRaisesTheHeaderVersion)
{
    // Versions are given as integers, so 14 means 1.4. AES raises 1.2 and 1.4 to 1.6 but leaves
    // 1.7 alone. RC4 at 40 or 128 bits and no encryption keep the version that was asked.
    const struct {
        const char *name;
        int mode, key_length, version;
        const char *want;
    } cases[] = {
        {"aes-1.4", PDFW_ENCRYPT_AES, 16, 14, "1.6"},   {"aes-1.2", PDFW_ENCRYPT_AES, 16, 12, "1.6"},
        {"aes-1.7", PDFW_ENCRYPT_AES, 16, 17, "1.7"},   {"rc4-1.4", PDFW_ENCRYPT_RC4, 16, 14, "1.4"},
        {"rc4-40-1.3", PDFW_ENCRYPT_RC4, 5, 13, "1.3"}, {"none-1.4", PDFW_ENCRYPT_NONE, 0, 14, "1.4"},
    };
    testutil::TempDir dir;
    // Checked once. Without qpdf or the Python modules, only the header bytes and the absence of
    // reports are tested.
    bool readers = have_tools({"qpdf"}) && have_python_modules();
    for (const auto &c : cases) {
        std::string path = dir.file(std::string(c.name) + ".pdf");
        g_reports.clear();
        pdfw_context *ctx = pdfw_new_document(path.c_str(), c.version);
        ASSERT_NE(ctx, nullptr);
        pdfw_set_report_hook(ctx, capture_report);
        pdfw_set_encryption(ctx, c.mode, 0, c.key_length, "owner", "user");
        pdfw_begin_page(ctx, 200, 200, 0);
        pdfw_rect(ctx, 10, 10, 50, 50);
        pdfw_fill_stroke(ctx);
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
        EXPECT_TRUE(g_reports.empty()) << c.name << "\n" << reports_text(g_reports);
        // The first eight bytes are "%PDF-" followed by the three-character version.
        EXPECT_EQ(testutil::read_file(path).substr(0, 8), std::string("%PDF-") + c.want) << c.name;
        if (!readers)
            continue;
        auto check = testutil::run("qpdf --password=user --check " + quote(path));
        EXPECT_EQ(check.exit_code, 0) << c.name << "\n" << check.output;
        // Prints the version, the stream method name for V 4 and above or "V<n>" otherwise, and
        // the page count. An unencrypted file prints False, because `is_encrypted` short-circuits
        // the `and`.
        auto r =
            testutil::run_python("import pikepdf, sys\n"
                                 "pdf = pikepdf.open(sys.argv[1], password=sys.argv[2])\n"
                                 "e = pdf.encryption\n"
                                 "method = pdf.is_encrypted and (e.stream_method.name if e.V >= 4 else 'V%d' % e.V)\n"
                                 "print(pdf.pdf_version, method, len(pdf.pages))\n",
                                 quote(path) + (c.mode == PDFW_ENCRYPT_NONE ? " ''" : " user"));
        std::string method = c.mode == PDFW_ENCRYPT_AES ? "aes" : c.mode == PDFW_ENCRYPT_RC4 ? "V2" : "False";
        EXPECT_EQ(r.output, std::string(c.want) + " " + method + " 1\n") << c.name;
    }

    // In memory the header is still in the buffer when the encryption is set.
    OpenContext oc;
    // A memory document starts at 1.4. Setting AES afterwards rewrites the header bytes already in
    // the buffer to 1.6, without raising any report.
    ASSERT_EQ(oc.output().substr(0, 8), "%PDF-1.4");
    pdfw_set_encryption(oc.ctx, PDFW_ENCRYPT_AES, 0, 16, "o", "u");
    EXPECT_EQ(oc.output().substr(0, 8), "%PDF-1.6");
    EXPECT_TRUE(g_reports.empty()) << reports_text(g_reports);
}

TEST(SecuritySetup, LevelZeroKeepsEncryptionOn)
{
    OpenContext oc;
    // Level 0 turns compression off only. Encryption must still be enabled, with its identifier
    // made.
    oc.ctx->compression = 0;
    pdfw_set_encryption(oc.ctx, PDFW_ENCRYPT_RC4, 0, 16, "o", "u");
    EXPECT_EQ(oc.ctx->security.mode, PDFW_ENCRYPT_RC4);
    EXPECT_EQ(oc.ctx->security.id_made, 1);
    // A later call with mode 0 switches it off and wipes the keys.
    pdfw_set_encryption(oc.ctx, PDFW_ENCRYPT_NONE, 0, 16, nullptr, nullptr);
    EXPECT_EQ(oc.ctx->security.mode, PDFW_ENCRYPT_NONE);
    unsigned char zeros[32] = {0};
    EXPECT_EQ(memcmp(oc.ctx->security.file_key, zeros, 16), 0);
    EXPECT_EQ(memcmp(oc.ctx->security.owner_password, zeros, 32), 0);
}

TEST(SecuritySetup, RefusedOutsideADocumentOrAfterTheFirstObject)
{
    g_reports.clear();
    pdfw_context *ctx = pdfw_create();
    pdfw_set_report_hook(ctx, capture_report);
    // No document open: the identifier would be cleared by the reset.
    pdfw_set_encryption(ctx, PDFW_ENCRYPT_RC4, 0, 16, "o", "u");
    EXPECT_EQ(ctx->security.mode, PDFW_ENCRYPT_NONE);
    EXPECT_FALSE(g_reports.empty());
    pdfw_delete(ctx);

    OpenContext oc;
    // Once a page has been written, objects already exist in clear. Encryption set up now is
    // refused with a LIMIT report.
    pdfw_begin_page(oc.ctx, 612, 792, 0);
    pdfw_end_page(oc.ctx);
    g_reports.clear();
    pdfw_set_encryption(oc.ctx, PDFW_ENCRYPT_AES, 0, 16, "o", "u");
    EXPECT_EQ(oc.ctx->security.mode, PDFW_ENCRYPT_NONE);
    ASSERT_FALSE(g_reports.empty());
    EXPECT_EQ(g_reports.back().first, PDFW_REPORT_LIMIT);
}

TEST(SecuritySetup, KeysAndPasswordsWipedWhenTablesFreed)
{
    testutil::TempDir dir;
    g_reports.clear();
    pdfw_context *ctx = pdfw_create();
    ASSERT_EQ(pdfw_open_file(ctx, dir.file("w.pdf").c_str()), 1);
    pdfw_set_encryption(ctx, PDFW_ENCRYPT_RC4, 0, 16, "owner", "user");
    pdfw_begin_page(ctx, 612, 792, 0);
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    // After close, the raw bytes of the whole security state must equal a zeroed struct whose only
    // nonzero field is P = -4. `clean` is zeroed with `memset`, so its padding bytes match too.
    const unsigned char *state = reinterpret_cast<const unsigned char *>(&ctx->security);
    pdfw_security_state clean;
    memset(&clean, 0, sizeof clean);
    clean.permissions = -4;
    EXPECT_EQ(memcmp(state, &clean, sizeof clean), 0);
    EXPECT_EQ(ctx->security.mode, PDFW_ENCRYPT_NONE);
    pdfw_rc4_state zero_rc4;
    memset(&zero_rc4, 0, sizeof zero_rc4);
    // The output's RC4 state, which holds the last key schedule used, must also be zeroed by
    // close.
    EXPECT_EQ(memcmp(&ctx->out->crypt.rc4, &zero_rc4, sizeof zero_rc4), 0);

    // A second document on the same context is not encrypted with stale keys.
    ASSERT_EQ(pdfw_open_file(ctx, dir.file("x.pdf").c_str()), 1);
    pdfw_begin_page(ctx, 612, 792, 0);
    pdfw_end_page(ctx);
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    std::string second = testutil::read_file(dir.file("x.pdf"));
    EXPECT_EQ(second.find("/Encrypt"), std::string::npos);

    // pdfw_delete with a document still open wipes them too (through the
    // tables and the context's own wipe); observable only as no crash under
    // the sanitizers.
    ctx = pdfw_create();
    ASSERT_EQ(pdfw_open_file(ctx, dir.file("y.pdf").c_str()), 1);
    // The context is deleted while a document with keys is still open. Only sanitizer runs can
    // observe whether this goes wrong.
    pdfw_set_encryption(ctx, PDFW_ENCRYPT_RC4, 0, 5, "owner", "user");
    pdfw_delete(ctx);
}

TEST(SecuritySetup, AesStringSizes)
{
    OpenContext oc;
    pdfw_set_encryption(oc.ctx, PDFW_ENCRYPT_AES, 0, 16, "o", "u");
    struct Case {
        int length, encrypted;
    } cases[] = {{0, 32}, {1, 32}, {15, 32}, {16, 48}, {17, 48}, {31, 48}, {32, 64}};
    for (const Case &c : cases) {
        // Input and scratch buffers are given 32 spare bytes so that padding and the vector have
        // room. Object 7, generation 0 is used for the key.
        std::vector<unsigned char> buffer(static_cast<size_t>(c.length) + 32, 'x'), scratch(buffer.size() + 32);
        int growth = 0;
        pdfw_aes_encrypt(oc.ctx, c.length, scratch.data(), buffer.data(), 7, 0, &growth);
        // `growth` reports how many bytes the encryption added, so the plain length plus growth is
        // the stored size.
        EXPECT_EQ(c.length + growth, c.encrypted) << c.length;
        // The hexadecimal form written for strings.
        size_t before = oc.output().size();
        std::string text(static_cast<size_t>(c.length), 'y');
        pdfw_write_encrypted_hex(oc.ctx, 7, 0, text.c_str());
        // The hex form writes two digits per encrypted byte, so 0 input bytes give 64 digits.
        EXPECT_EQ(oc.output().size() - before, static_cast<size_t>(c.encrypted) * 2) << c.length;
    }
}

// ---- byte-exact keys against qpdf ------------------------------------------

TEST(SecurityKeys, MatchQpdf)
{
    if (!have_tools({"qpdf"}) || !have_python_modules())
        GTEST_SKIP() << "qpdf, pikepdf or pypdf not available";
    testutil::TempDir dir;
    // qpdf encrypts an empty document; pikepdf reads back R, P, the first
    // identifier element, O, U and the file key.
    const char *script = R"PY(
import sys, subprocess, os, pikepdf
d = sys.argv[1]
src = os.path.join(d, 'in.pdf')
subprocess.run(['qpdf', '--empty', src], check=True)
ciphers = {'r2': ['40'], 'r3': ['128', '--use-aes=n'], 'r4': ['128', '--use-aes=y']}
restrict = {'r2': ['--print=n', '--modify=n', '--extract=n', '--annotate=n'],
            'r3': ['--print=low', '--modify=none', '--extract=n', '--annotate=n', '--assemble=n', '--form=n', '--accessibility=n'],
            'r4': ['--print=none', '--modify=annotate', '--extract=n']}
pws = [('own', 'usr'), ('own', ''), ('usr', 'usr'), ('', ''),
       ('0123456789abcdefghijklmnopqrstuvWXYZ!@#$', 'ABCDEFGHIJKLMNOPQRSTUVWXYZ012345-tail')]
n = 0
for c, args in ciphers.items():
    for i, (o, u) in enumerate(pws):
        for perm in ('all', 'some'):
            out = os.path.join(d, '%s-%d-%s.pdf' % (c, i, perm))
            cmd = ['qpdf', '--static-id', '--allow-weak-crypto', '--encrypt', u, o, args[0]] + args[1:]
            if perm == 'some':
                cmd += restrict[c]
            cmd += ['--', src, out]
            subprocess.run(cmd, check=True)
            p = pikepdf.open(out, password=o or u)
            e = p.encryption
            enc = p.trailer.Encrypt
            print(c, i, e.R, e.bits, e.P, bytes(p.trailer.ID[0]).hex(), bytes(enc.O).hex(), bytes(enc.U).hex(),
                  e.encryption_key.hex(), o.encode().hex() or '-', u.encode().hex() or '-')
)PY";
    auto result = testutil::run_python(script, quote(dir.path().string()));
    ASSERT_EQ(result.exit_code, 0) << result.output;
    std::istringstream lines(result.output);
    std::string line;
    int checked = 0;
    while (std::getline(lines, line)) {
        std::istringstream f(line);
        std::string cipher, idx, id0, O, U, key, owner_hex, user_hex;
        int R, bits, P;
        // Skips any line that does not have all eleven fields, so stray output does not count as a
        // check.
        if (!(f >> cipher >> idx >> R >> bits >> P >> id0 >> O >> U >> key >> owner_hex >> user_hex))
            continue;
        auto text = [](const std::string &h) {
            if (h == "-")
                return std::string();
            auto b = unhex(h);
            return std::string(b.begin(), b.end());
        };
        std::string owner = text(owner_hex), user = text(user_hex);
        SCOPED_TRACE(line);

        OpenContext oc;
        // R 4 is the AES handler. `bits/8` turns 40 into a 5-byte key and 128 into a 16-byte key.
        int mode = R == 4 ? PDFW_ENCRYPT_AES : PDFW_ENCRYPT_RC4;
        pdfw_set_encryption(oc.ctx, mode, 0, bits / 8, owner.c_str(), user.c_str());
        ASSERT_EQ(pdfw_security_revision(oc.ctx), R);
        // qpdf's P and identifier, then the set-up's steps again.
        pdfw_security_state &s = oc.ctx->security;
        // P and the identifier are replaced with qpdf's before recomputing, because both feed the
        // key derivation. Otherwise this writer's own random identifier would make the keys
        // differ.
        s.permissions = P;
        auto id = unhex(id0);
        ASSERT_EQ(id.size(), 16u);
        memcpy(s.id, id.data(), 16);
        pdfw_compute_owner_key(oc.ctx);
        if (R == 2)
            pdfw_compute_user_key_r2(oc.ctx);
        else
            pdfw_compute_user_key_r3(oc.ctx);
        EXPECT_EQ(hex(s.O, 32), O);
        // Revision 2 compares the whole 32-byte U. For revisions 3 and 4, only the first 16 bytes
        // of U are defined by the Standard handler; the rest is arbitrary padding, so only 32 hex
        // digits are compared.
        if (R == 2)
            EXPECT_EQ(hex(s.U, 32), U);
        else
            EXPECT_EQ(hex(s.U, 16), U.substr(0, 32));
        EXPECT_EQ(hex(s.file_key, static_cast<size_t>(bits / 8)), key);
        // The file key from the user password given explicitly.
        pdfw_compute_file_key(oc.ctx, user.c_str());
        EXPECT_EQ(hex(s.file_key, static_cast<size_t>(bits / 8)), key);
        ++checked;
    }
    // 30 = 3 ciphers × 5 password pairs × 2 permission sets. A smaller count means lines were
    // skipped.
    EXPECT_EQ(checked, 30) << result.output;
}

// Our files: qpdf and pikepdf derive the same file key from either password.
TEST(SecurityKeys, QpdfDerivesOurKey)
{
    if (!have_tools({"qpdf"}))
        GTEST_SKIP() << "qpdf not available";
    testutil::TempDir dir;
    struct Case {
        int mode, key_length, revision;
        const char *R;
    } cases[] = {{PDFW_ENCRYPT_RC4, 5, 0, "R = 2"},
                 {PDFW_ENCRYPT_RC4, 5, 3, "R = 3"},  // 40-bit revision 3
                 {PDFW_ENCRYPT_RC4, 16, 0, "R = 3"},
                 {PDFW_ENCRYPT_AES, 16, 0, "R = 4"}};
    std::vector<std::string> commands;
    std::vector<Doc> docs;
    int i = 0;
    for (const Case &c : cases) {
        DocOptions o;
        o.mode = c.mode;
        o.key_length = c.key_length;
        o.revision = c.revision;
        o.owner = "the owner";
        o.user = "the user";
        o.permissions = 4;
        docs.push_back(make_doc(dir.file("k" + std::to_string(i++) + ".pdf"), o));
        // Two commands per document, the owner password first. The result loop maps result k back
        // to document k/2 and uses k%2 to tell owner from user.
        for (const char *pw : {"the owner", "the user"})
            commands.push_back("qpdf --show-encryption-key --show-encryption " +
                               quote(std::string("--password=") + pw) + " " + quote(docs.back().path) +
                               " && qpdf --check " + quote(std::string("--password=") + pw) + " " +
                               quote(docs.back().path));
    }
    auto results = run_parallel(commands);
    for (size_t k = 0; k < results.size(); ++k) {
        const Doc &doc = docs[k / 2];
        const Case &c = cases[k / 2];
        SCOPED_TRACE(commands[k]);
        EXPECT_EQ(results[k].exit_code, 0) << results[k].output;
        EXPECT_NE(results[k].output.find(c.R), std::string::npos) << results[k].output;
        // The key qpdf derives from either password must equal the one captured right after
        // set-up.
        EXPECT_NE(results[k].output.find("Encryption key = " + doc.key + "\n"), std::string::npos) << results[k].output;
        EXPECT_NE(results[k].output.find(k % 2 == 0 ? "Supplied password is owner password"
                                                    : "Supplied password is user password"),
                  std::string::npos)
            << results[k].output;
        EXPECT_TRUE(doc.reports.empty()) << reports_text(doc.reports);
    }
}

// ---- the reader matrix ------------------------------------------------------

struct Passwords {
    const char *name;
    const char *owner;
    const char *user;
};
// The "owner" and "user" pairs leave the other password empty. In "long", both passwords exceed 32
// bytes, so only their prefixes can count.
const Passwords kPasswords[] = {
    {"none", "", ""},
    {"owner", "Owner-Pw", ""},
    {"user", "", "user pw"},
    {"both", "Owner-Pw", "user pw"},
    {"long", "0123456789abcdefghijklmnopqrstuvWXYZ!@#$", "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345-tail"},
};
// No bits, all eight permission bits, and print with high-resolution print.
const int kPermissionSets[] = {0, 4 + 8 + 16 + 32 + 256 + 512 + 1024 + 2048, 4 + 2048};

struct Cipher {
    const char *name;
    int mode, key_length, revision, bits;
};
// `bits/4` is the length of the key in hex digits, checked against `Doc::key`: 10 for 40 bits, 32
// for 128 bits.
const Cipher kCiphers[] = {{"rc4-40", PDFW_ENCRYPT_RC4, 5, 2, 40},
                           {"rc4-128", PDFW_ENCRYPT_RC4, 16, 3, 128},
                           {"aes-128", PDFW_ENCRYPT_AES, 16, 4, 128}};

// The pointers refer into the constant arrays `kCiphers` and `kPasswords`, so they stay valid for
// the whole run.
struct MatrixFile {
    const Cipher *cipher;
    const Passwords *passwords;
    int permissions;
    Doc doc;
};

// Matches the writer, which keeps only the first 32 bytes of a password.
std::string cut32(const std::string &s) { return s.substr(0, std::min<size_t>(32, s.size())); }

class SecurityMatrix : public ::testing::Test {
protected:
    // Builds all 45 files once (3 ciphers × 5 password pairs × 3 permission sets) and shares them
    // among the three TEST_F cases, each of which takes its 15. They are held on the heap through
    // static pointers and freed in `TearDownTestSuite`.
    static void SetUpTestSuite()
    {
        dir_ = new testutil::TempDir();
        files_ = new std::vector<MatrixFile>();
        for (const Cipher &c : kCiphers)
            for (const Passwords &p : kPasswords)
                for (int perm : kPermissionSets) {
                    DocOptions o;
                    o.mode = c.mode;
                    o.key_length = c.key_length;
                    o.owner = p.owner;
                    o.user = p.user;
                    o.permissions = perm;
                    std::string name = std::string(c.name) + "-" + p.name + "-" + std::to_string(perm) + ".pdf";
                    // `c` and `p` are references into the arrays, so the stored addresses stay
                    // valid after the loop.
                    files_->push_back({&c, &p, perm, make_doc(dir_->file(name), o)});
                }
    }
    static void TearDownTestSuite()
    {
        delete files_;
        delete dir_;
        files_ = nullptr;
        dir_ = nullptr;
    }
    void check_cipher(const char *cipher);

    static testutil::TempDir *dir_;
    static std::vector<MatrixFile> *files_;
};
testutil::TempDir *SecurityMatrix::dir_ = nullptr;
std::vector<MatrixFile> *SecurityMatrix::files_ = nullptr;

// Reads each file with pikepdf and pypdf under several passwords.  One line
// per attempt: file, password index, then for pikepdf "opened owner user
// contents string allow-bits" and for pypdf "result contents string".
const char *const kReaderScript = R"PY(
import sys, pikepdf, pypdf
expected = [c.encode('latin-1') for c in sys.argv[1].split('|')]
secret = sys.argv[2].encode('latin-1')
obj = int(sys.argv[3])
args = sys.argv[4:]
for k in range(0, len(args), 2):
    path = args[k]
    for j, pw in enumerate(bytes.fromhex(args[k + 1]).decode('latin-1').split('\x01')):
        try:
            p = pikepdf.open(path, password=pw)
            def body(c):
                return b''.join(x.read_bytes() for x in c) if isinstance(c, pikepdf.Array) else c.read_bytes()
            contents = all(body(pg.Contents) == e for pg, e in zip(p.pages, expected)) and len(p.pages) == len(expected)
            s = bytes(p.get_object((obj, 0)).S) == secret
            a = p.allow
            bits = ''.join('1' if x else '0' for x in (a.print_lowres, a.modify_other, a.extract, a.modify_annotation,
                                                       a.modify_form, a.accessibility, a.modify_assembly, a.print_highres))
            pike = '1 %d %d %d %d %s' % (p.owner_password_matched, p.user_password_matched, contents, s, bits)
            p.close()
        except pikepdf.PasswordError:
            pike = '0 0 0 0 0 -'
        r = pypdf.PdfReader(path)
        res = int(r.decrypt(pw))
        if res:
            def pbody(c):
                c = c.get_object()
                return b''.join(x.get_object().get_data() for x in c) if isinstance(c, list) else c.get_data()
            try:
                pc = int(all(pbody(pg['/Contents']) == e for pg, e in zip(r.pages, expected)))
                ps = int(bytes(r.get_object(obj)['/S'].original_bytes) == secret)
            except pypdf.errors.DependencyError:
                pc = ps = -1  # this pypdf has no AES
        else:
            pc = ps = 0
        print(path, j, pike, res, pc, ps)
)PY";

// What one shell check of a file printed (`what`: "check PASSWORD", "show",
// "mutool show", or a renderer).
void check_shell_result(const MatrixFile &f, const std::string &what, const testutil::CommandResult &r)
{
    if (what == "mutool show") {
        EXPECT_NE(r.output.find(kPage1), std::string::npos) << r.output;
        EXPECT_EQ(complaints(r.output), kPage1) << r.output;
    } else if (what == "show") {
        // For the show command, qpdf must print the cipher's revision, the P from `expected_p`,
        // and the key captured at set-up. It must also recognise the supplied password as the
        // owner password, since that is what the command passes.
        int32_t P = expected_p(f.permissions);
        EXPECT_NE(r.output.find("R = " + std::to_string(f.cipher->revision) + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("P = " + std::to_string(P) + "\n"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("Encryption key = " + f.doc.key + "\n"), std::string::npos) << r.output;
        EXPECT_EQ(f.doc.key.size(), static_cast<size_t>(f.cipher->bits / 4));
        EXPECT_NE(r.output.find("Supplied password is owner password"), std::string::npos) << r.output;
        if (f.cipher->revision == 4) {
            EXPECT_NE(r.output.find("stream encryption method: AESv2"), std::string::npos) << r.output;
            EXPECT_NE(r.output.find("string encryption method: AESv2"), std::string::npos) << r.output;
        }
        // Bit 4 is print and bit 8 is modify. With permission set 0 both are off, so "not allowed"
        // must appear for each.
        bool print = (P & 4) != 0, modify = (P & 8) != 0;
        EXPECT_NE(r.output.find(std::string("print low resolution: ") + (print ? "allowed" : "not allowed")),
                  std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(std::string("modify other: ") + (modify ? "allowed" : "not allowed")),
                  std::string::npos)
            << r.output;
    } else if (what.rfind("check", 0) == 0) {
        // Any line that `qpdf --check` prints containing WARNING fails the check, not only a
        // nonzero exit.
        EXPECT_NE(r.output.find("No syntax or stream encoding errors found"), std::string::npos) << r.output;
        EXPECT_EQ(r.output.find("WARNING"), std::string::npos) << r.output;
    } else {
        // The renderers (pdftotext, mutool draw, gs) must print nothing beyond the notices that
        // `complaints` drops.
        EXPECT_EQ(complaints(r.output), "") << r.output;
    }
}

// The five lines the reader script printed for a file, one a password
// tried: the user password, its 32-byte prefix, the owner password, the
// empty password and a wrong one.
void check_reader_lines(const MatrixFile &f, const std::vector<std::string> &got)
{
    std::string owner = cut32(f.passwords->owner), user = cut32(f.passwords->user);
    // The effective owner password: the user password when empty.
    std::string effective_owner = owner.empty() ? user : owner;
    int32_t P = expected_p(f.permissions);
    std::string bits;
    // Builds the expected allow string in the script's order: print, modify, extract, annotate,
    // form, accessibility, assemble, high-resolution print.
    for (int bit : {4, 8, 16, 32, 256, 512, 1024, 2048})
        bits += (P & bit) ? '1' : '0';
    if (f.cipher->revision == 2)
        bits = bits.substr(0, 4);  // revision 2 has only the first four
    // The same order as the list `check_cipher` passes to the script. For the "owner" pair this is
    // "", "", "Owner-Pw", "", "wrong": the empty password opens as user and "Owner-Pw" opens as
    // owner.
    const std::string tried[] = {f.passwords->user, user, f.passwords->owner, "", "wrong"};
    for (int j = 0; j < 5; ++j) {
        std::string pw = cut32(tried[j]);
        // Comparisons use the cut passwords, so the 37-byte user password of the "long" pair and
        // its 32-byte prefix both count as the user password.
        bool is_owner = pw == effective_owner;
        bool is_user = pw == user;
        std::istringstream in(got[static_cast<size_t>(j)]);
        int index, opened, owner_matched, user_matched, contents, string_ok, pypdf_result, pypdf_contents, pypdf_string;
        std::string allow;
        ASSERT_TRUE(in >> index >> opened >> owner_matched >> user_matched >> contents >> string_ok >> allow >>
                    pypdf_result >> pypdf_contents >> pypdf_string)
            << got[static_cast<size_t>(j)];
        SCOPED_TRACE("password '" + tried[j] + "': " + got[static_cast<size_t>(j)]);
        // A file must open exactly when the password matches owner or user. After a wrong password
        // only pypdf's refusal is checked.
        EXPECT_EQ(opened, is_owner || is_user);
        if (!(is_owner || is_user)) {
            EXPECT_EQ(pypdf_result, 0);
            continue;
        }
        EXPECT_EQ(owner_matched, is_owner);
        // The user flag and the allow bits are checked only when the owner password did not match,
        // because an owner opening gets every permission.
        if (!is_owner) {
            EXPECT_EQ(user_matched, 1);
        }
        EXPECT_EQ(contents, 1);
        EXPECT_EQ(string_ok, 1);
        if (!is_owner) {
            EXPECT_EQ(allow.substr(0, bits.size()), bits);
        }
        // pypdf: 2 owner, 1 user; an independent RC4 (its AES needs a
        // module that may be missing: -1).
        EXPECT_EQ(pypdf_result, is_owner ? 2 : 1);
        // -1 is accepted only for revision 4, where pypdf may lack an AES module. RC4 must always
        // decrypt to matching bytes.
        EXPECT_EQ(pypdf_contents, f.cipher->revision == 4 && pypdf_contents == -1 ? -1 : 1);
        EXPECT_EQ(pypdf_string, f.cipher->revision == 4 && pypdf_string == -1 ? -1 : 1);
    }
}

void SecurityMatrix::check_cipher(const char *cipher)
{
    if (!have_tools({"qpdf", "pdftotext", "mutool", "gs"}) || !have_python_modules())
        GTEST_SKIP() << "qpdf, pdftotext, mutool, gs, pikepdf or pypdf not available";
    std::vector<const MatrixFile *> files;
    for (const MatrixFile &f : *files_)
        if (strcmp(f.cipher->name, cipher) == 0)
            files.push_back(&f);
    // 15 files per cipher: 5 password pairs × 3 permission sets.
    ASSERT_EQ(files.size(), 15u);

    // Shell checks: qpdf --check with each password, qpdf --show-encryption,
    // and the three renderers with the user password.
    struct Check {
        const MatrixFile *file;
        std::string what;
    };
    std::vector<Check> checks;
    std::vector<std::string> commands;
    // Seven shell commands per file, each paired by index with a `Check` label: check with the
    // user password, check with the owner password, show, pdftotext, mutool draw, mutool show and
    // gs.
    for (const MatrixFile *f : files) {
        const std::string path = quote(f->doc.path);
        std::string user = f->passwords->user, owner = f->passwords->owner;
        if (owner.empty())
            owner = user;  // an empty owner password stands for the user password
        EXPECT_TRUE(f->doc.reports.empty()) << f->doc.path << "\n" << reports_text(f->doc.reports);
        for (const std::string &pw : {user, owner}) {
            checks.push_back({f, "check " + pw});
            commands.push_back("qpdf --check " + quote("--password=" + pw) + " " + path);
        }
        checks.push_back({f, "show"});
        commands.push_back("qpdf --show-encryption --show-encryption-key " + quote("--password=" + owner) + " " + path);
        // An empty user password is simply not passed, so the renderers open the file without one.
        std::string upw = user.empty() ? "" : quote(user);
        checks.push_back({f, "pdftotext"});
        commands.push_back("pdftotext " + (user.empty() ? std::string() : "-upw " + upw + " ") + path + " /dev/null");
        checks.push_back({f, "mutool"});
        commands.push_back("mutool draw -o /dev/null " + (user.empty() ? std::string() : "-p " + upw + " ") + path);
        // MuPDF's own decryption of the first page's content stream.
        checks.push_back({f, "mutool show"});
        commands.push_back("mutool show -b " + (user.empty() ? std::string() : "-p " + upw + " ") + path + " " +
                           std::to_string(f->doc.content_objects.at(0)));
        checks.push_back({f, "gs"});
        commands.push_back("gs -q -dNOPAUSE -dBATCH -dSAFER -sDEVICE=nullpage " +
                           (user.empty() ? std::string() : quote("-sPDFPassword=" + user) + " ") + path);
    }

    // pikepdf and pypdf: the user password, its 32-byte prefix, the owner
    // password, the empty password and a wrong one.
    std::string args;
    for (const MatrixFile *f : files) {
        // The five passwords the reader script tries, joined by \x01 and passed as hex, so that
        // spaces and symbols survive the shell.
        std::string list = std::string(f->passwords->user) + "\x01" + cut32(f->passwords->user) + "\x01" +
            f->passwords->owner + "\x01" + "" + "\x01" + "wrong";
        args += " " + quote(f->doc.path) + " " + hex(reinterpret_cast<const unsigned char *>(list.data()), list.size());
    }
    std::string expected_pages = std::string(kPage1) + "|" + kPage2;
    // The reader script is appended after all shell commands. Indices below `checks.size()`
    // therefore pair checks with results, and the script's result is the last.
    commands.push_back(std::string(testutil::python()) + " -c " + quote(kReaderScript) + " " + quote(expected_pages) +
                       " " + quote(kSecret) + " " + std::to_string(files[0]->doc.string_object) + args);

    auto results = run_parallel(commands);

    for (size_t i = 0; i < checks.size(); ++i) {
        SCOPED_TRACE(checks[i].file->doc.path + " " + checks[i].what + "\n" + commands[i]);
        // Every command, including the renderers, must exit with 0.
        EXPECT_EQ(results[i].exit_code, 0) << results[i].output;
        check_shell_result(*checks[i].file, checks[i].what, results[i]);
    }

    // Reader lines.
    const auto &reader = results.back();
    ASSERT_EQ(reader.exit_code, 0) << reader.output;
    std::map<std::string, std::vector<std::string>> lines;
    {
        std::istringstream in(reader.output);
        std::string line;
        // Groups the script's lines by the path printed before the first space. The rest of each
        // line is handed to `check_reader_lines` in password order.
        while (std::getline(in, line)) {
            auto space = line.find(' ');
            if (space != std::string::npos)
                lines[line.substr(0, space)].push_back(line.substr(space + 1));
        }
    }
    for (const MatrixFile *f : files) {
        SCOPED_TRACE(f->doc.path);
        const auto &got = lines[f->doc.path];
        // Each file must have exactly one line per password tried.
        ASSERT_EQ(got.size(), 5u) << reader.output;
        ASSERT_NO_FATAL_FAILURE(check_reader_lines(*f, got));
    }
}

// ---- stream bodies ---------------------------------------------------------

// The bytes of each stream body in a file, keyed by object number (as the
// writer lays out its objects: "N 0 obj  <<... >>  stream\r\n" and the
// body up to "\rendstream").
std::map<int, std::string> stream_bodies(const std::string &file)
{
    std::map<int, std::string> bodies;
    size_t at = 0;
    // Finds each " stream\r\n" (9 bytes) and takes the body up to the next "\rendstream". The
    // search resumes after that end, so keyword text inside a body is never taken for a new
    // stream.
    while ((at = file.find(" stream\r\n", at)) != std::string::npos) {
        size_t body = at + 9;
        size_t end = file.find("\rendstream", body);
        // The object number is the run of digits just before the nearest " 0 obj " that precedes
        // the stream keyword.
        size_t obj = file.rfind(" 0 obj ", at);
        if (end == std::string::npos || obj == std::string::npos)
            break;
        size_t digits = obj;
        while (digits > 0 && isdigit(static_cast<unsigned char>(file[digits - 1])))
            --digits;
        bodies[std::stoi(file.substr(digits, obj - digits))] = file.substr(body, end - body);
        at = end;
    }
    return bodies;
}

std::string first_id(const std::string &file)
{
    size_t at = file.find("/ID[<");
    // The first /ID element as 32 hex digits (16 bytes). Returns an empty string when the file has
    // no "/ID[<".
    return at == std::string::npos ? std::string() : file.substr(at + 5, 32);
}

// Reads the pages' contents and the secret string back through pikepdf.
testutil::CommandResult read_back(const std::string &path, const std::string &password, int string_object)
{
    // Prints "page <hex>" for each page's contents, joining array parts, and "string <hex>" for /S
    // when an object number above 0 is given.
    const char *script = R"PY(
import sys, pikepdf
p = pikepdf.open(sys.argv[1], password=sys.argv[2])
for pg in p.pages:
    c = pg.Contents
    data = b''.join(x.read_bytes() for x in c) if isinstance(c, pikepdf.Array) else c.read_bytes()
    print('page', data.hex())
if int(sys.argv[3]) > 0:
    print('string', bytes(p.get_object((int(sys.argv[3]), 0)).S).hex())
)PY";
    return testutil::run_python(script, quote(path) + " " + quote(password) + " " + std::to_string(string_object));
}

std::string hex_of(const std::string &s) { return hex(reinterpret_cast<const unsigned char *>(s.data()), s.size()); }

// Replaces the library's random source. Byte 0 of every request is 0x0A and later bytes come from
// a counter, shared across requests, so successive vectors differ. The destructor passes nulls to
// `pdfw_set_random_source`.
struct RandomInjection {
    static int fill(void *opaque, unsigned char *out, size_t n)
    {
        unsigned *counter = static_cast<unsigned *>(opaque);
        for (size_t i = 0; i < n; ++i)
            out[i] = static_cast<unsigned char>(i == 0 ? 0x0A : (*counter)++);
        // Returns 1 for every request, and the counter's value is cut to one byte on output.
        return 1;
    }
    unsigned counter = 1;
    RandomInjection() { pdfw_set_random_source(fill, &counter); }
    ~RandomInjection() { pdfw_set_random_source(nullptr, nullptr); }
};

TEST(SecurityStreams, BodyBeginningWithLineFeed)
{
    if (!have_tools({"qpdf"}) || !have_python_modules())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    for (int mode : {PDFW_ENCRYPT_RC4, PDFW_ENCRYPT_AES}) {
        SCOPED_TRACE(mode);
        // Only AES needs the injected source, because the AES body starts with its vector, and
        // that vector now begins with a line feed.
        std::unique_ptr<RandomInjection> injection;
        if (mode == PDFW_ENCRYPT_AES)
            injection.reset(new RandomInjection());  // every initialisation vector begins with 0A
        std::string path = dir.file("lf" + std::to_string(mode) + ".pdf");
        pdfw_context *ctx = pdfw_create();
        ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
        // RC4: find an identifier whose key stream turns the first deflated
        // byte (0x78) of the first content stream (object 2) into 0A.
        int tries = 0;
        // For RC4, set-up is repeated until the key stream turns the zlib header byte 0x78 into
        // 0x0A. Each attempt succeeds about once in 256, so 20000 attempts bound the loop.
        for (;;) {
            pdfw_set_encryption(ctx, mode, 4, 16, "owner", "user");
            if (mode == PDFW_ENCRYPT_AES)
                break;
            // Object 2, generation 0 gives the same per-object RC4 key the writer will use for the
            // first content stream, checked below.
            ctx->out->object = 2;
            ctx->out->generation = 0;
            pdfw_init_object_rc4(ctx);
            unsigned char b = 0x78;
            pdfw_rc4_crypt(ctx, &b, 1, &b);
            if (b == 0x0A)
                break;
            ASSERT_LT(++tries, 20000);
        }
        pdfw_begin_page(ctx, 612, 792, 0);
        // If the content stream were not object 2, the search above would have tuned the wrong
        // key.
        ASSERT_EQ(ctx->streams[0], 2);
        pdfw_puts(ctx, kPage1);
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        pdfw_delete(ctx);

        std::string file = testutil::read_file(path);
        auto bodies = stream_bodies(file);
        ASSERT_EQ(bodies.count(2), 1u);
        ASSERT_FALSE(bodies[2].empty());
        // The body must really start with a line feed. The reader checks then show that it is not
        // taken as part of the end-of-line after "stream".
        EXPECT_EQ(bodies[2][0], '\n');
        auto check = testutil::run("qpdf --check --password=user " + quote(path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        auto back = read_back(path, "user", 0);
        ASSERT_EQ(back.exit_code, 0) << back.output;
        EXPECT_EQ(back.output, "page " + hex_of(kPage1) + "\n");
    }
}

TEST(SecurityStreams, StreamKeywordInsideBodyAndLevelZero)
{
    if (!have_tools({"qpdf"}) || !have_python_modules())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    // Bodies that hold the stream keyword in both cases, at compression
    // level 0 (stored, not compressed, but still encrypted) and 6.
    const std::string page1 = "% stream STREAM Stream\n0 0 1 rg 10 10 100 100 re f\n% endstream stream\n";
    // Holds "stream\r\n" followed by 300 spaces, so a stored body contains the exact keyword
    // layout that `stream_bodies` searches for.
    const std::string page2 = "% stream\r\n" + std::string(300, ' ') + "0 g 5 5 20 20 re f\n%STREAM";
    int n = 0;
    for (int mode : {PDFW_ENCRYPT_RC4, PDFW_ENCRYPT_AES}) {
        for (int level : {0, 6}) {
            SCOPED_TRACE(std::to_string(mode) + " level " + std::to_string(level));
            DocOptions o;
            o.mode = mode;
            o.level = level;
            o.owner = "o";
            o.user = "u";
            o.pages = {page1, page2};
            Doc doc = make_doc(dir.file("kw" + std::to_string(n++) + ".pdf"), o);
            EXPECT_TRUE(doc.reports.empty()) << reports_text(doc.reports);
            std::string file = testutil::read_file(doc.path);
            // Nothing of the plain text is left in the file.
            EXPECT_EQ(file.find("STREAM"), std::string::npos);
            EXPECT_EQ(file.find("Secret"), std::string::npos);
            EXPECT_EQ(file.find("re f"), std::string::npos);
            auto bodies = stream_bodies(file);
            for (int object : doc.content_objects) {
                ASSERT_EQ(bodies.count(object), 1u);
                if (mode == PDFW_ENCRYPT_AES) {
                    // An AES body is its 16-byte vector followed by whole blocks, so its length is
                    // a multiple of 16.
                    EXPECT_EQ(bodies[object].size() % 16, 0u);  // vector + whole blocks
                }
            }
            if (level == 0) {
                // Stored: no filter; RC4 keeps the length, AES adds 17..32.
                EXPECT_EQ(file.find("/FlateDecode"), std::string::npos);
                size_t plain = page1.size(), stored = bodies[doc.content_objects[0]].size();
                // RC4 keeps the stored length. AES pads to the next block and adds the vector: 70
                // plain bytes give 80 padded plus 16, 96.
                EXPECT_EQ(stored, mode == PDFW_ENCRYPT_AES ? (plain / 16 + 1) * 16 + 16 : plain);
            }
            auto check = testutil::run("qpdf --check --password=u " + quote(doc.path));
            EXPECT_EQ(check.exit_code, 0) << check.output;
            EXPECT_EQ(check.output.find("WARNING"), std::string::npos) << check.output;
            auto back = read_back(doc.path, "u", doc.string_object);
            ASSERT_EQ(back.exit_code, 0) << back.output;
            // Both pages and the secret string must decrypt byte for byte, in this order.
            EXPECT_EQ(back.output,
                      "page " + hex_of(page1) + "\npage " + hex_of(page2) + "\nstring " + hex_of(kSecret) + "\n");
        }
    }
}

TEST(SecurityStreams, FreshVectorsAndIdentifiers)
{
    testutil::TempDir dir;
    DocOptions o;
    o.mode = PDFW_ENCRYPT_AES;
    o.owner = "o";
    o.user = "u";
    // Two pages with the same text, in two files with the same options, give four bodies whose
    // plaintexts match.
    o.pages = {kPage1, kPage1};  // the same text twice
    Doc a = make_doc(dir.file("a.pdf"), o);
    Doc b = make_doc(dir.file("b.pdf"), o);
    std::string fa = testutil::read_file(a.path), fb = testutil::read_file(b.path);
    ASSERT_EQ(first_id(fa).size(), 32u);
    EXPECT_NE(first_id(fa), first_id(fb));
    // Fresh identifiers give fresh file keys, even though the passwords are the same.
    EXPECT_NE(a.key, b.key);
    // Both /ID elements are the security identifier.
    EXPECT_NE(fa.find("/ID[<" + first_id(fa) + "><" + first_id(fa) + ">]"), std::string::npos);
    std::vector<std::string> vectors;
    for (const std::string *f : {&fa, &fb}) {
        auto bodies = stream_bodies(*f);
        for (int object : a.content_objects) {
            ASSERT_EQ(bodies.count(object), 1u);
            // The first 16 bytes of each AES body form its vector. All four must differ.
            vectors.push_back(bodies[object].substr(0, 16));
        }
    }
    std::sort(vectors.begin(), vectors.end());
    EXPECT_EQ(std::unique(vectors.begin(), vectors.end()), vectors.end()) << "an initialisation vector repeats";
}

TEST(SecurityStreams, EncryptObjectIsTheLastBeforeXref)
{
    testutil::TempDir dir;
    for (int mode : {PDFW_ENCRYPT_RC4, PDFW_ENCRYPT_AES}) {
        DocOptions o;
        o.mode = mode;
        // RC4 uses a 5-byte key here. For AES, a 16-byte key is given explicitly.
        o.key_length = mode == PDFW_ENCRYPT_AES ? 16 : 5;
        Doc doc = make_doc(dir.file("e.pdf"), o);
        std::string file = testutil::read_file(doc.path);
        size_t xref = file.rfind("\rxref\r");
        ASSERT_NE(xref, std::string::npos);
        // The last object written before the cross-reference section. Its text must contain
        // /Filter and /Standard, meaning it is the Encrypt dictionary.
        size_t last_obj = file.rfind(" 0 obj ", xref);
        size_t encrypt = file.find("/Filter", last_obj);
        ASSERT_LT(encrypt, xref);
        EXPECT_NE(file.substr(last_obj, xref - last_obj).find("/Standard"), std::string::npos);
        // The trailer names that object.
        size_t digits = last_obj;
        // Walks back over the digits before " 0 obj " to read the object number, as
        // `stream_bodies` does.
        while (digits > 0 && isdigit(static_cast<unsigned char>(file[digits - 1])))
            --digits;
        std::string number = file.substr(digits, last_obj - digits);
        EXPECT_NE(file.find("/Encrypt " + number + " 0 R ", xref), std::string::npos);
    }
}

#ifdef HAVE_INFO_MODULE
// Information texts and outline titles are strings of the document: they
// are encrypted, and read back in clear.
TEST(SecurityStrings, InfoAndOutlineTextsReadBack)
{
    if (!have_tools({"qpdf"}) || !have_python_modules())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    // "Ärger" and a CJK character as UTF-16BE.
    const char utf16[] = "\xFE\xFF\x00\xC4\x00r\x00g\x00"
                         "e\x00r\x4E\x2D\x00\x00";
    for (const Cipher &c : kCiphers) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string(c.name) + "-info.pdf");
        g_reports.clear();
        pdfw_context *ctx = pdfw_create();
        pdfw_set_report_hook(ctx, capture_report);
        ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
        pdfw_set_info(ctx, PDFW_INFO_TITLE, "Quarterly (draft) report \\ 2");
        pdfw_set_info_len(ctx, PDFW_INFO_AUTHOR, utf16, sizeof utf16 - 1);
        pdfw_set_info(ctx, PDFW_INFO_SUBJECT, "Subject line");
        pdfw_set_info(ctx, PDFW_INFO_KEYWORDS, "alpha, beta");
        // Encryption is set after the info entries and before the first page. The test expects no
        // reports, and expects the info strings, written later, to be encrypted.
        pdfw_set_encryption(ctx, c.mode, 4, c.key_length, "owner", "user");
        pdfw_begin_page(ctx, 612, 792, 0);
        pdfw_puts(ctx, kPage1);
        pdfw_add_bookmark(ctx, "Chapter (one)", 0, 1);
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
        EXPECT_TRUE(g_reports.empty()) << reports_text(g_reports);

        std::string file = testutil::read_file(path);
        // A date in clear starts its literal string; "D:" alone turns up in
        // encrypted bytes now and then.
        for (const char *plain : {"Quarterly", "Subject line", "alpha", "Chapter", "(D:"})
            EXPECT_EQ(file.find(plain), std::string::npos) << plain;
        auto check = testutil::run("qpdf --check --password=user " + quote(path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        const char *script = R"PY(
import sys, pikepdf
p = pikepdf.open(sys.argv[1], password='user')
i = p.docinfo
for k in ('/Title', '/Author', '/Subject', '/Keywords'):
    print(k, str(i[k]).encode('utf-8').hex())
print('dates', str(i['/CreationDate'])[:2], str(i['/ModDate'])[:2])
with p.open_outline() as o:
    print('outline', str(o.root[0].title).encode('utf-8').hex())
)PY";
        auto back = testutil::run_python(script, quote(path));
        ASSERT_EQ(back.exit_code, 0) << back.output;
        // pikepdf returns the UTF-16 author as text. The script writes it out as UTF-8 before hex,
        // so the expected value is the UTF-8 form of the same characters.
        EXPECT_EQ(back.output,
                  "/Title " + hex_of("Quarterly (draft) report \\ 2") + "\n/Author " +
                      hex_of("\xC3\x84rger\xE4\xB8\xAD") + "\n/Subject " + hex_of("Subject line") + "\n/Keywords " +
                      hex_of("alpha, beta") + "\ndates D: D:\noutline " + hex_of("Chapter (one)") + "\n");
    }
}

// The document layer continues an existing file's handler by handing over
// its values (pdfw_continue_encryption) instead of setting encryption up:
// the strings and streams written afterwards still pass through the
// output's encryption stage (an update of an encrypted file).
TEST(SecurityStrings, HandlerRecordFilledFromOutside)
{
    if (!have_tools({"qpdf"}) || !have_python_modules())
        GTEST_SKIP() << "qpdf or pikepdf not available";
    testutil::TempDir dir;
    for (const Cipher &c : kCiphers) {
        SCOPED_TRACE(c.name);
        std::string path = dir.file(std::string(c.name) + "-record.pdf");
        g_reports.clear();
        pdfw_context *source = pdfw_create();
        // The source context, kept in memory, exists only to produce handler values for
        // `pdfw_get_continued_encryption`.
        ASSERT_EQ(pdfw_open_file(source, nullptr), 1);
        pdfw_set_encryption(source, c.mode, 4, c.key_length, "owner", "user");
        pdfw_context *ctx = pdfw_create();
        pdfw_set_report_hook(ctx, capture_report);
        ASSERT_EQ(pdfw_open_file(ctx, path.c_str()), 1);
        pdfw_set_info(ctx, PDFW_INFO_TITLE, "Continued (title)");
        pdfw_continued_encryption values;
        pdfw_get_continued_encryption(source, &values);
        pdfw_continue_encryption(ctx, &values);
        // The source is deleted before any page is written. The target must therefore keep its own
        // copy of the handed-over values.
        pdfw_delete(source);
        pdfw_begin_page(ctx, 612, 792, 0);
        pdfw_puts(ctx, kPage1);
        pdfw_add_bookmark(ctx, "Kept secret", 0, 1);
        pdfw_end_page(ctx);
        pdfw_close_document(ctx);
        pdfw_delete(ctx);
        EXPECT_TRUE(g_reports.empty()) << reports_text(g_reports);

        std::string file = testutil::read_file(path);
        for (const char *plain : {"Continued", "Kept secret", "first page"})
            EXPECT_EQ(file.find(plain), std::string::npos) << plain;
        auto check = testutil::run("qpdf --check --password=user " + quote(path));
        EXPECT_EQ(check.exit_code, 0) << check.output;
        const char *script = R"PY(
import sys, pikepdf
p = pikepdf.open(sys.argv[1], password='user')
print(str(p.docinfo['/Title']))
with p.open_outline() as o:
    print(str(o.root[0].title))
print(p.pages[0].Contents[0].read_bytes().decode('latin-1').splitlines()[0])
)PY";
        auto back = testutil::run_python(script, quote(path));
        ASSERT_EQ(back.exit_code, 0) << back.output;
        EXPECT_EQ(back.output, "Continued (title)\nKept secret\n% first page\n");
    }
}
#endif

// Each case checks the 15 files of one cipher against every reader and renderer.
TEST_F(SecurityMatrix, Rc4With40BitKeys) { check_cipher("rc4-40"); }
TEST_F(SecurityMatrix, Rc4With128BitKeys) { check_cipher("rc4-128"); }
TEST_F(SecurityMatrix, Aes128) { check_cipher("aes-128"); }

}  // namespace
