// Damaged files: opening, stamping and closing mutated PDFs never crashes
// (the sanitizer build checks memory), and a failed open leaves the file alone.
#include <gtest/gtest.h>

#include "test_util.h"

#include "api/pdf_document.h"
#include "api/pdf_page.h"

#include <random>
#include <string>

using namespace vexil;

TEST(ReaderHostile, MutatedFilesOpenStampAndCloseWithoutFaults)
{
    testutil::TempDir dir;
    // A fixed seed gives the same mutations on every run, so a failing round can be reproduced.
    std::mt19937 random(20261214);
    for (const char *kind : {"plain", "xrefstream", "rc4"}) {
        std::string fixture = dir.file(std::string(kind) + ".pdf");
        // Each fixture kind is generated by a Python script from the source tree; the test stops
        // if generation fails.
        ASSERT_EQ(
            testutil::run(std::string(testutil::python()) + " " +
                          testutil::quote(std::string(FOLIVANE_SOURCE_DIR) + "/tests/api/make_update_fixture.py") +
                          " " + testutil::quote(fixture) + " " + kind)
                .exit_code,
            0);
        std::string original = testutil::read_file(fixture);
        ASSERT_FALSE(original.empty());
        for (int round = 0; round < 40; ++round) {
            std::string bytes = original;
            // Between 1 and 8 changes per round.
            int changes = 1 + static_cast<int>(random() % 8);
            for (int c = 0; c < changes; ++c) {
                size_t at = random() % bytes.size();
                switch (random() % 3) {
                case 0:
                    bytes[at] = static_cast<char>(random());
                    break;
                case 1:
                    // One of the 19 characters in the string, all of them PDF syntax, so the
                    // changes land on tokens, numbers and references.
                    bytes[at] = "0123456789<>[]()/R "[random() % 19];
                    break;
                default:
                    // Keeps at least one byte, so later modulo operations on bytes.size() never
                    // divide by zero.
                    bytes.resize(at + 1);  // truncated
                    break;
                }
            }
            std::string path = dir.file("m.pdf");
            testutil::write_file(path, bytes);
            PdfDocument doc;
            int result = doc.open(path.c_str(), nullptr, "user", nullptr, 0);
            // Only success, -1 or -2 are accepted; any other code fails the round.
            EXPECT_TRUE(result == 1 || result == -1 || result == -2) << result;
            if (result == 1) {
                // Stamps at most the first 5 pages of whatever page count the damaged file
                // reports.
                for (int n = 1; n <= doc.getPageCount() && n <= 5; ++n) {
                    PdfPage page;
                    StampDescriptor s;
                    s.text = const_cast<char *>("hostile");
                    page.addTextStamp(&s);
                    doc.applyPage(&page, 1, n);
                }
                doc.setInfo("t", nullptr, nullptr, nullptr, nullptr, nullptr);
            } else {
                // A failed open must leave the mutated file byte for byte as it was written.
                EXPECT_EQ(testutil::read_file(path), bytes);
            }
        }
    }
}
