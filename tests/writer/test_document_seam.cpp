// What the writer offers the document layer: strings of the current object
// through the output's encryption stage (and that stage under an object's
// key), the edit of an existing page with its checks, the document layer's
// state carried by the context, and the existing file of an update.

#include "pdfw.h"
#include "pdfw_document_seam.h"

#include <gtest/gtest.h>

#include <math.h>
#include <string.h>

#include <string>
#include <vector>

#include "report_context.h"

namespace {

using Bytes = std::vector<unsigned char>;

void collect(void *data, const unsigned char *bytes, size_t count)
{
    static_cast<Bytes *>(data)->assign(bytes, bytes + count);
}

Bytes encrypt(pdfw_context *ctx, int object, const Bytes &plain)
{
    Bytes result;
    EXPECT_EQ(pdfw_encrypt_string(ctx, object, 0, plain.data(), plain.size(), collect, &result), 1);
    return result;
}

TEST(SeamEncryption, Rc4StringsUnderTheirObjectsKey)
{
    testutil::ReportingContext rc(true);
    pdfw_set_encryption(rc.ctx, PDFW_ENCRYPT_RC4, 0, 16, "owner", "user");
    const Bytes plain = {'s', 'e', 'c', 'r', 'e', 't', 0, '(', ')'};
    Bytes once = encrypt(rc.ctx, 7, plain);
    ASSERT_EQ(once.size(), plain.size());
    EXPECT_NE(once, plain);
    // RC4 is its own inverse under the same key; another object has another key.
    EXPECT_EQ(encrypt(rc.ctx, 7, once), plain);
    EXPECT_NE(encrypt(rc.ctx, 8, plain), once);
    int object = 0, generation = -1;
    EXPECT_EQ(pdfw_current_object(rc.ctx, &object, &generation), 1);
    EXPECT_EQ(object, 8);
    EXPECT_EQ(generation, 0);
}

TEST(SeamEncryption, AesSizesAndFreshVectors)
{
    testutil::ReportingContext rc(true);
    pdfw_set_encryption(rc.ctx, PDFW_ENCRYPT_AES, 0, 16, "o", "u");
    struct Case {
        size_t length, encrypted;
    } cases[] = {{0, 32}, {1, 32}, {15, 32}, {16, 48}, {17, 48}, {32, 64}};
    for (const Case &c : cases) {
        Bytes plain(c.length, 'x');
        Bytes a = encrypt(rc.ctx, 3, plain), b = encrypt(rc.ctx, 3, plain);
        EXPECT_EQ(a.size(), c.encrypted) << c.length;
        EXPECT_NE(a, b) << c.length;  // a fresh initialisation vector each time
    }
}

TEST(SeamEncryption, RefusedWithoutOutputOrWhenTooLarge)
{
    Bytes result = {1};
    {
        testutil::ReportingContext rc(false);
        pdfw_free_output(rc.ctx);  // no output open
        EXPECT_EQ(pdfw_encrypt_string(rc.ctx, 1, 0, "a", 1, collect, &result), 0);
        EXPECT_EQ(pdfw_current_object(rc.ctx, nullptr, nullptr), 0);
    }
    {
        testutil::ReportingContext rc(true);
        pdfw_set_encryption(rc.ctx, PDFW_ENCRYPT_RC4, 0, 16, "o", "u");
        // The size is refused before a byte is read or allocated.
        EXPECT_EQ(pdfw_encrypt_string(rc.ctx, 1, 0, "a", size_t {1} << 31, collect, &result), 0);
        EXPECT_TRUE(rc.reported(PDFW_REPORT_LIMIT, "too large"));
    }
    {
        // Nothing to take a key from: a document in clear, or no object.
        struct Case {
            int mode, object;
            const char *report;
        } cases[] = {{PDFW_ENCRYPT_NONE, 1, "not encrypted"},
                     {PDFW_ENCRYPT_RC4, 0, "outside any object"},
                     {PDFW_ENCRYPT_AES, 0, "outside any object"}};
        for (const Case &c : cases) {
            testutil::ReportingContext rc(true);
            pdfw_set_encryption(rc.ctx, c.mode, 0, 16, "o", "u");
            EXPECT_EQ(pdfw_encrypt_string(rc.ctx, c.object, 0, "a", 1, collect, &result), 0) << c.report;
            EXPECT_TRUE(rc.reported(PDFW_REPORT_INTERNAL, c.report)) << c.report;
        }
    }
    EXPECT_EQ(result, Bytes {1});  // the sink never ran
    EXPECT_EQ(pdfw_encrypt_string(nullptr, 1, 0, "a", 1, collect, &result), 0);
}

// The text pdfw_string_value gives for `bytes` in `form`; its result in
// `*result`.
std::string string_value(pdfw_context *ctx, const std::string &bytes, pdfw_string_form form, int *result)
{
    std::string text;
    auto append = [](void *data, const unsigned char *part, size_t length) {
        static_cast<std::string *>(data)->append(reinterpret_cast<const char *>(part), length);
    };
    *result = pdfw_string_value(ctx, bytes.data(), bytes.size(), form, append, &text);
    return text;
}

std::string hex_string(const std::string &bytes, bool lower)
{
    const char *digits = lower ? "0123456789abcdef" : "0123456789ABCDEF";
    std::string text = "<";
    for (unsigned char c : bytes) {
        text += digits[c >> 4];
        text += digits[c & 15];
    }
    return text + ">";
}

std::string literal_string(const std::string &bytes)
{
    std::string text = "(";
    for (char c : bytes) {
        if (c == '(' || c == ')' || c == '\\')
            text += '\\';
        text += c == '\r' ? std::string("\\r") : c == '\n' ? std::string("\\n") : std::string(1, c);
    }
    return text + ")";
}

const std::string kPlainString("a(b)\\c\r\n\0z", 10);
const std::string kEscapedString("(a\\(b\\)\\\\c\\r\\n\0z)", 17);

// A string of the current object as the document layer takes it: each form
// in clear and under RC4 (deterministic under one key, so the expected text
// is the cipher of the same bytes, formatted).
TEST(SeamStringValue, FormsInClearAndEncrypted)
{
    const std::string &plain = kPlainString, &escaped = kEscapedString;
    ASSERT_EQ(literal_string(plain), escaped);

    testutil::ReportingContext rc(true);
    pdfw_set_encryption(rc.ctx, PDFW_ENCRYPT_RC4, 0, 16, "owner", "user");
    const Bytes cipherBytes = encrypt(rc.ctx, 5, Bytes(plain.begin(), plain.end()));
    const std::string cipher(cipherBytes.begin(), cipherBytes.end());
    ASSERT_EQ(cipher.size(), plain.size());

    struct Case {
        pdfw_string_form form;
        std::string clear, encrypted;
    } cases[] = {
        {PDFW_STRING_TEXT, escaped, hex_string(cipher, false)},
        {PDFW_STRING_HEX, hex_string(plain, false), hex_string(cipher, false)},
        {PDFW_STRING_HEX_LOWER, hex_string(plain, true), hex_string(cipher, true)},
        {PDFW_STRING_LITERAL, escaped, literal_string(cipher)},
        {PDFW_STRING_VALUE, escaped, hex_string(cipher, true)},
        {PDFW_STRING_BYTES, plain, cipher},
    };
    for (const Case &c : cases) {
        int result = -2;
        pdfw_set_current_object(rc.ctx, 5, 0);
        EXPECT_EQ(string_value(rc.ctx, plain, c.form, &result), c.encrypted) << c.form;
        EXPECT_EQ(result, 1) << c.form;
        // Another current object: another key.
        pdfw_set_current_object(rc.ctx, 6, 0);
        EXPECT_NE(string_value(rc.ctx, plain, c.form, &result), c.encrypted) << c.form;
        EXPECT_EQ(result, 1) << c.form;

        testutil::ReportingContext clear(true);
        pdfw_set_current_object(clear.ctx, 5, 0);
        EXPECT_EQ(string_value(clear.ctx, plain, c.form, &result), c.clear) << c.form;
        EXPECT_EQ(result, 0) << c.form;
        // No output open: in clear, whatever the document's encryption.
        testutil::ReportingContext closed(false);
        pdfw_set_encryption(closed.ctx, PDFW_ENCRYPT_AES, 0, 16, "o", "u");
        pdfw_free_output(closed.ctx);
        EXPECT_EQ(string_value(closed.ctx, plain, c.form, &result), c.clear) << c.form;
        EXPECT_EQ(result, 0) << c.form;
    }
    EXPECT_TRUE(rc.reports.empty()) << rc.log.describe();
}

// A string that cannot be encrypted (no current object, too long) fails
// the output; in clear nothing fails.
TEST(SeamStringValue, EncryptedWithoutAnObjectFailsTheOutput)
{
    const std::string &plain = kPlainString;
    // An encrypted string without a current object reaches no sink.
    for (int mode : {PDFW_ENCRYPT_RC4, PDFW_ENCRYPT_AES}) {
        testutil::ReportingContext none(true);
        pdfw_set_encryption(none.ctx, mode, 0, 16, "o", "u");
        pdfw_set_current_object(none.ctx, 0, 0);
        int result = -2;
        EXPECT_EQ(string_value(none.ctx, plain, PDFW_STRING_VALUE, &result), "") << mode;
        EXPECT_EQ(result, -1) << mode;
        EXPECT_TRUE(none.reported(PDFW_REPORT_INTERNAL, "outside any object")) << mode;
        // The document cannot be written without the string: its output has failed.
        EXPECT_TRUE(pdfw_output_failed(none.ctx)) << mode;
    }
    {
        testutil::ReportingContext large(true);
        pdfw_set_encryption(large.ctx, PDFW_ENCRYPT_AES, 0, 16, "o", "u");
        pdfw_set_current_object(large.ctx, 5, 0);
        std::string text;
        auto append = [](void *data, const unsigned char *part, size_t length) {
            static_cast<std::string *>(data)->append(reinterpret_cast<const char *>(part), length);
        };
        EXPECT_EQ(pdfw_string_value(large.ctx, "a", size_t {1} << 31, PDFW_STRING_BYTES, append, &text), -1);
        EXPECT_EQ(text, "");
        EXPECT_TRUE(pdfw_output_failed(large.ctx));
    }
    {
        // In clear nothing can fail that way, and the output goes on.
        testutil::ReportingContext clear(true);
        int result = -2;
        EXPECT_EQ(string_value(clear.ctx, plain, PDFW_STRING_VALUE, &result), kEscapedString);
        EXPECT_FALSE(pdfw_output_failed(clear.ctx));
    }
    int result = -2;
    EXPECT_EQ(string_value(nullptr, plain, PDFW_STRING_VALUE, &result), "");
    EXPECT_EQ(result, -1);
}

TEST(SeamPageEdit, SizeAndRotationFromThePageBox)
{
    struct Case {
        pdfw_page_frame frame;
        float width, height;
    } cases[] = {
        {{10.7, 20.2, 610.9, 812.5, 90, 3}, 600.2f, 792.3f},
        {{-5.5, 0, 100, 200, 0, 1}, 105.5f, 200.0f},
    };
    for (const Case &c : cases) {
        testutil::ReportingContext rc(true);
        ASSERT_EQ(pdfw_begin_page_edit(rc.ctx, &c.frame), 1);
        EXPECT_NEAR(rc.ctx->page_width, c.width, 1e-3);
        EXPECT_NEAR(rc.ctx->page_height, c.height, 1e-3);
        EXPECT_EQ(pdfw_page_rotation(rc.ctx), c.frame.rotation);
        EXPECT_EQ(pdfw_current_scope(rc.ctx), PDFW_SCOPE_PAGE);
        EXPECT_TRUE(rc.reports.empty());
    }
}

TEST(SeamPageEdit, RefusedWithoutADocumentOrFrame)
{
    pdfw_page_frame frame = {0, 0, 612, 792, 0, 1};
    {
        testutil::ReportingContext rc(false);  // no document open
        EXPECT_EQ(pdfw_begin_page_edit(rc.ctx, &frame), 0);
        EXPECT_NE(pdfw_current_scope(rc.ctx), PDFW_SCOPE_PAGE);
    }
    {
        testutil::ReportingContext rc(true);
        EXPECT_EQ(pdfw_begin_page_edit(rc.ctx, nullptr), 0);
        EXPECT_NE(pdfw_current_scope(rc.ctx), PDFW_SCOPE_PAGE);
    }
    EXPECT_EQ(pdfw_begin_page_edit(nullptr, &frame), 0);
}

// The document layer's state rides on the context: released once, when the
// context ends or another state takes its place, never for the same block.
TEST(SeamDocumentState, ReleasedWithTheContextOrWhenReplaced)
{
    static std::vector<int> released;
    released.clear();
    auto release = [](void *state) { released.push_back(*static_cast<int *>(state)); };
    int first = 1, second = 2;
    pdfw_context *ctx = pdfw_create();
    EXPECT_EQ(pdfw_document_state(ctx), nullptr);
    pdfw_attach_document_state(ctx, &first, release);
    EXPECT_EQ(pdfw_document_state(ctx), &first);
    pdfw_attach_document_state(ctx, &first, release);  // the same block again: kept
    EXPECT_TRUE(released.empty());
    pdfw_attach_document_state(ctx, &second, release);
    EXPECT_EQ(released, std::vector<int>({1}));
    EXPECT_EQ(pdfw_document_state(ctx), &second);
    pdfw_delete(ctx);
    EXPECT_EQ(released, std::vector<int>({1, 2}));
    EXPECT_EQ(pdfw_document_state(nullptr), nullptr);
    pdfw_attach_document_state(nullptr, &first, release);  // a dead context takes nothing
    EXPECT_EQ(released, std::vector<int>({1, 2}));
}

// The existing file is taken over whole: the numbering after its highest
// object, its catalog, information dictionary, /Prev, catalog text, page
// count and identifier; without an identifier none is kept.
TEST(SeamExistingFile, TakenOverInOneRecord)
{
    const unsigned char first[16] = {1, 2, 3}, second[16] = {4, 5, 6};
    struct Case {
        bool withId;
        const char *catalog;
    } cases[] = {{true, "1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj "}, {false, nullptr}};
    for (const Case &c : cases) {
        testutil::ReportingContext rc(true);
        pdfw_existing_file file = {};
        file.highest_object = 41;
        file.catalog = 1;
        file.information = 7;
        file.previous_xref = 1234;
        file.catalog_text = c.catalog;
        file.page_count = 5;
        if (c.withId) {
            file.id[0] = first;
            file.id[1] = second;
            file.id_length[0] = file.id_length[1] = 16;
        }
        ASSERT_EQ(pdfw_take_existing_file(rc.ctx, &file), 1);
        EXPECT_EQ(pdfw_written(rc.ctx, 1), 42);
        EXPECT_EQ(pdfw_existing_page_count(rc.ctx), 5);
        EXPECT_EQ(rc.ctx->existing_info, 7);
        EXPECT_EQ(rc.ctx->existing_root, 1);
        EXPECT_EQ(rc.ctx->previous_xref, 1234);
        if (c.catalog) {
            ASSERT_NE(rc.ctx->existing_catalog, nullptr);
            EXPECT_STREQ(rc.ctx->existing_catalog, c.catalog);
            EXPECT_NE(rc.ctx->existing_catalog, c.catalog);  // a copy
        } else {
            EXPECT_EQ(rc.ctx->existing_catalog, nullptr);
        }
        if (c.withId) {
            ASSERT_NE(rc.ctx->existing_id[1], nullptr);
            EXPECT_EQ(memcmp(rc.ctx->existing_id[1], second, 16), 0);
        } else {
            EXPECT_EQ(rc.ctx->existing_id[0], nullptr);
        }
        EXPECT_TRUE(rc.reports.empty());
    }
    EXPECT_EQ(pdfw_take_existing_file(nullptr, nullptr), 0);
    testutil::ReportingContext rc(true);
    EXPECT_EQ(pdfw_take_existing_file(rc.ctx, nullptr), 0);
}

}  // namespace
