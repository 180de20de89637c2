// Where an update goes and what a file keeps: a stamp leaves a file its ACL
// and extended attributes, and so does an export that replaces an output; a
// file that a copy could not stand in for (other hard links, a folder this
// process may not write, another user's file, a nearly full file system) is
// stamped in place; a crash during an update in place leaves a file that
// reads as before or as updated; clean-up beside a file removes only
// temporaries whose maker has ended, never a user's file of a similar name.
#include "platform/system/replace_file.h"
#include "child_process.h"
#include "test_util.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <thread>

#include "vexil.h"
#include "pdfw.h"

namespace {

namespace fs = std::filesystem;
using testutil::in_child;
using testutil::kNobody;
using testutil::listing;
using testutil::quote;
using testutil::read_file;
using testutil::run;
using testutil::write_file;

int stamp(const std::string &path, const char *text = "STAMPED")
{
    return PdfStamp(path.c_str(), "", "", 1, text, 0xFF, 20, -1, 0, 0, 0, 0);
}

// A PDF of `pages` pages with a line of text on each (and `padding` bytes of
// comments in its first page's content, to make a large file).
std::string writePdf(const std::string &path, int pages, size_t padding = 0)
{
    pdfw_context *ctx = pdfw_new_document(path.c_str(), 14);
    EXPECT_NE(ctx, nullptr);
    if (padding)
        pdfw_set_value(ctx, "compress", 0);  // the padding takes its room in the file
    for (int p = 1; p <= pages; ++p) {
        pdfw_begin_page(ctx, 400, 500, 0);
        pdfw_puts(ctx, "BT /Helvetica 12 Tf ET 2 w 36 36 300 400 re S ");
        for (size_t done = 0; p == 1 && done < padding; done += 64)
            pdfw_puts(ctx, "% padding padding padding padding padding padding padding pad\n");
        pdfw_end_page(ctx);
    }
    pdfw_close(ctx);
    return path;
}

bool qpdfClean(const std::string &path)
{
    return run("qpdf --check " + quote(path) + " >/dev/null 2>&1").exit_code == 0;
}

ino_t inode(const std::string &path)
{
    struct stat st { };
    stat(path.c_str(), &st);
    return st.st_ino;
}

// The text of every page (pdftotext), "" when it cannot be read.
std::string text(const std::string &path)
{
    auto r = run("pdftotext " + quote(path) + " - 2>/dev/null");
    return r.exit_code == 0 ? r.output : std::string();
}

// A folder any user can enter and write (an unprivileged child works there).
struct OpenFolder : testutil::TempDir {
    OpenFolder() { fs::permissions(path(), fs::perms::all); }
};

// ---- what a file keeps ---------------------------------------------------------

// Sets an ACL (a user entry that widens the mask beyond the owning group's
// bits) and a user.* attribute on `path`; false when the file system has
// neither (the test is then skipped).
bool decorate(const std::string &path)
{
    return run("setfacl -m u:" + std::to_string(kNobody) + ":rw- " + quote(path) + " 2>&1").exit_code == 0 &&
        run("setfattr -n user.origin -v scanner-7 " + quote(path) + " 2>&1").exit_code == 0;
}

std::string acl(const std::string &path) { return run("getfacl -c -n " + quote(path) + " 2>/dev/null").output; }

std::string attribute(const std::string &path)
{
    return run("getfattr --only-values -n user.origin " + quote(path) + " 2>/dev/null").output;
}

// A stamp, and an export onto an existing output, leave the file its ACL
// (the extra user entry, the owning group's r-- under an rw- mask) and its
// user.* attribute; the stamp itself went through.
TEST(UpdatePlaces, StampAndReplacedOutputsKeepAclAndAttributes)
{
    if (!testutil::have_tool("setfacl") || !testutil::have_tool("setfattr"))
        GTEST_SKIP() << "setfacl and setfattr are needed (scripts/install-deps: acl, attr)";
    testutil::TempDir dir;
    std::string pdf = writePdf(dir.file("kept.pdf"), 3);
    ASSERT_EQ(chmod(pdf.c_str(), 0640), 0);
    if (!decorate(pdf))
        GTEST_SKIP() << "this file system takes no ACL or user attribute: " << acl(pdf);
    const std::string aclBefore = acl(pdf), before = read_file(pdf);
    ASSERT_NE(aclBefore.find("user:" + std::to_string(kNobody) + ":rw-"), std::string::npos) << aclBefore;

    ASSERT_EQ(stamp(pdf), 1);
    const std::string after = read_file(pdf);
    EXPECT_GT(after.size(), before.size());
    EXPECT_EQ(after.compare(0, before.size(), before), 0);
    EXPECT_TRUE(qpdfClean(pdf));
    EXPECT_EQ(acl(pdf), aclBefore);
    EXPECT_EQ(attribute(pdf), "scanner-7");

    struct Export {
        const char *name;
        std::function<int(const std::string &out)> run;
        int done;
    };
    const Export exports[] = {
        {"out.txt", [&](const std::string &out) { return PdfToText(pdf.c_str(), out.c_str(), 1, 1); }, 1},
        {"out.ps", [&](const std::string &out) { return PdfToPs(pdf.c_str(), out.c_str(), 5, 0, 0, 0, 0, 1, 1, 0); },
         0},
        {"out.pdf",
         [&](const std::string &out) { return PdfExtractPages(pdf.c_str(), out.c_str(), "1-2", 0, "", "", 0, 0); }, 1},
    };
    for (const Export &e : exports) {
        SCOPED_TRACE(e.name);
        std::string out = dir.file(e.name);
        write_file(out, "an older output");
        ASSERT_EQ(chmod(out.c_str(), 0640), 0);
        ASSERT_TRUE(decorate(out));
        const std::string outAcl = acl(out);
        EXPECT_EQ(e.run(out), e.done);
        EXPECT_NE(read_file(out), "an older output");
        EXPECT_EQ(acl(out), outAcl);
        EXPECT_EQ(attribute(out), "scanner-7");
    }
}

// ---- stamped in place ----------------------------------------------------------

// Files a copy could not stand in for are stamped in place: the file keeps
// its inode, its prior bytes are a prefix of the new ones, every name of it
// shows the update, and it passes qpdf.
TEST(UpdatePlaces, StampedInPlaceWhereACopyCannotStandIn)
{
    OpenFolder dir;
    const bool root = geteuid() == 0;
    struct Case {
        const char *name;
        // Makes the file (and what surrounds it); returns its name, or "" to skip.
        std::function<std::string()> make;
        bool unprivileged;  // the stamp runs as another user when this process is root
    };
    const std::vector<Case> cases = {
        {"second hard link",
         [&] {
             std::string pdf = writePdf(dir.file("linked.pdf"), 4);
             fs::create_hard_link(pdf, dir.file("other-name.pdf"));
             return pdf;
         },
         false},
        {"writable file in a read-only folder",
         [&] {
             fs::create_directories(dir.path() / "ro");
             std::string pdf = writePdf(dir.file("ro/in.pdf"), 4);
             chmod(pdf.c_str(), 0666);
             chmod((dir.path() / "ro").c_str(), 0555);
             return pdf;
         },
         true},
        {"another user's writable file",
         [&] {
             if (!root)
                 return std::string();  // only root can make another user's file
             std::string pdf = writePdf(dir.file("theirs.pdf"), 4);
             chmod(pdf.c_str(), 0666);
             return pdf;
         },
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string pdf = c.make();
        if (pdf.empty()) {
            std::cout << "[ skipped ] " << c.name << ": needs root\n";
            continue;
        }
        const std::string before = read_file(pdf);
        const ino_t was = inode(pdf);
        EXPECT_EQ(in_child([&] { return stamp(pdf); }, c.unprivileged), 1);
        const std::string after = read_file(pdf);
        EXPECT_GT(after.size(), before.size());
        EXPECT_EQ(after.compare(0, before.size(), before), 0);
        EXPECT_EQ(inode(pdf), was);
        EXPECT_TRUE(qpdfClean(pdf));
        EXPECT_NE(text(pdf).find("STAMPED"), std::string::npos);
    }
    EXPECT_EQ(read_file(dir.file("other-name.pdf")), read_file(dir.file("linked.pdf")));
    struct stat st { };
    ASSERT_EQ(stat(dir.file("ro/in.pdf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0666u);
    EXPECT_EQ(listing(dir.path() / "ro"), std::set<std::string> {"in.pdf"});
    chmod((dir.path() / "ro").c_str(), 0755);
}

// A 4 MB file on a file system with about 1.5 MB free, too little for a
// copy: stamped in place; a second stamp goes on top of the first.
TEST(UpdatePlaces, NearlyFullFileSystemStampsInPlace)
{
    testutil::TempDir dir;
    fs::path disk = dir.path() / "disk";
    fs::create_directories(disk);
    if (geteuid() != 0 || mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=6m") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (needs root)";
    struct Unmount {
        fs::path at;
        ~Unmount() { umount2(at.c_str(), MNT_DETACH); }
    } unmount {disk};
    std::string pdf = writePdf((disk / "big.pdf").string(), 20, 4'000'000);
    write_file(disk / "filler", std::string(size_t(6 << 20) - fs::file_size(pdf) - (1536 << 10), 'f'));
    ASSERT_LT(fs::space(disk).available, fs::file_size(pdf));
    const ino_t was = inode(pdf);
    for (const char *stampText : {"FIRST", "SECOND"}) {
        SCOPED_TRACE(stampText);
        const std::string before = read_file(pdf);
        ASSERT_EQ(stamp(pdf, stampText), 1);
        const std::string after = read_file(pdf);
        EXPECT_GT(after.size(), before.size());
        EXPECT_EQ(after.compare(0, before.size(), before), 0);
        EXPECT_EQ(inode(pdf), was);
        EXPECT_TRUE(qpdfClean(pdf));
        EXPECT_NE(text(pdf).find(stampText), std::string::npos);
    }
    EXPECT_EQ(listing(disk), (std::set<std::string> {"big.pdf", "filler"}));
}

// Stamps in place killed (SIGKILL) while they write: the parent watches the
// file and kills the stamp as soon as it has grown, or up to 60 ms later. Each
// file is then the old one, the complete update, or the old document with
// bytes after it that no cross-reference section names (it reads as the
// old one and passes qpdf); never a damaged file.
TEST(UpdatePlaces, KilledInPlaceStampLeavesTheOldOrTheUpdatedDocument)
{
    testutil::TempDir dir;
    std::string pdf = writePdf(dir.file("long.pdf"), 60);
    fs::create_hard_link(pdf, dir.file("second-name.pdf"));  // keeps it in place
    const std::string before = read_file(pdf);
    ASSERT_EQ(stamp(pdf), 1);
    const std::string complete = read_file(pdf);
    write_file(dir.file("old.pdf"), before);
    const std::string oldText = text(dir.file("old.pdf"));
    ASSERT_FALSE(oldText.empty());

    std::mt19937 random(2024);
    std::uniform_int_distribution<int> extra(0, 60000);  // microseconds after the file grew
    int old = 0, whole = 0, trailing = 0, runs = 0;
    std::string withTail;  // a file of the last kind, stamped again below
    for (; runs < 12; ++runs) {
        write_file(pdf, before);
        fflush(nullptr);
        pid_t pid = fork();
        if (pid == 0)
            _exit(stamp(pdf));
        const int wait = runs % 4 == 0 ? -1 : extra(random);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            struct stat st { };
            if (stat(pdf.c_str(), &st) == 0 && static_cast<size_t>(st.st_size) > before.size())
                break;
            if (waitpid(pid, nullptr, WNOHANG) == pid) {
                pid = -1;
                break;
            }
        }
        if (pid > 0) {
            if (wait > 0)
                std::this_thread::sleep_for(std::chrono::microseconds(wait));
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        const std::string after = read_file(pdf);
        ASSERT_EQ(after.compare(0, before.size(), before), 0) << "run " << runs << ": the prior bytes changed";
        if (after == before) {
            ++old;
            continue;
        }
        const bool updated = text(pdf).find("STAMPED") != std::string::npos;
        if (updated) {
            // Complete: the same length as a whole update and its end.
            ASSERT_EQ(after.size(), complete.size()) << "run " << runs;
            ASSERT_EQ(after.compare(after.size() - 7, 7, "%%EOF\r\n"), 0) << "run " << runs;
            ++whole;
        } else {
            // The old document, then bytes that nothing names.
            ASSERT_EQ(text(pdf), oldText) << "run " << runs;
            ++trailing;
            withTail = after;
        }
        ASSERT_TRUE(qpdfClean(pdf)) << "run " << runs << (updated ? ": updated" : ": old with a tail");
    }
    if (!withTail.empty()) {
        // The next stamp goes on top of the bytes nothing names.
        write_file(pdf, withTail);
        ASSERT_EQ(stamp(pdf), 1);
        EXPECT_TRUE(qpdfClean(pdf));
        EXPECT_NE(text(pdf).find("STAMPED"), std::string::npos);
        EXPECT_EQ(read_file(pdf).compare(0, withTail.size(), withTail), 0);
    }
    RecordProperty("old", old);
    RecordProperty("complete", whole);
    RecordProperty("old_with_tail", trailing);
    std::cout << "in-place stamps killed: " << runs << " runs, old " << old << ", complete " << whole
              << ", old document with an unnamed tail " << trailing << "\n";
    EXPECT_EQ(read_file(dir.file("second-name.pdf")), read_file(pdf));
}

// ---- clean-up beside a file ----------------------------------------------------

// Sets a file's times an hour back (a leftover is only taken once it
// stopped changing).
void age(const fs::path &path) { fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(1)); }

// Files named like temporaries of the outputs stay, however old; a
// temporary that this library made for the same name and whose maker
// ended is removed by the next writer of that name; one whose maker still
// runs stays.
TEST(UpdatePlaces, CleanUpRemovesOnlyTemporariesOfEndedMakers)
{
    testutil::TempDir dir;
    std::string pdf = writePdf(dir.file("t.pdf"), 2);
    const std::set<std::string> lookAlikes = {
        ".t.pdf.ABC123.tmp",  ".t.txt.ABC123.tmp", ".out.pdf.Zz9Yy8.tmp", ".t.pdf.pending-1-1-ABC123.tmp.bak",
        ".t.pdf.ABC123.link",
    };
    for (const std::string &name : lookAlikes) {
        write_file(dir.file(name), "a user's own file");
        age(dir.file(name));
    }
    // Temporaries for t.pdf, t.txt and out.pdf made by a process that ended,
    // and one made by this process, which goes on.
    std::vector<std::string> ended;
    ASSERT_EQ(in_child([&] {
                  for (const char *target : {"t.pdf", "t.txt", "out.pdf"}) {
                      std::string made;
                      int fd = platform::system::CreateTemporaryBeside(dir.file(target), ".tmp", &made);
                      if (fd < 0)
                          return 1;
                      close(fd);
                  }
                  return 0;
              }),
              0);
    std::string mine;
    int fd = platform::system::CreateTemporaryBeside(dir.file("t.pdf"), ".tmp", &mine);
    ASSERT_GE(fd, 0);
    close(fd);
    for (const auto &entry : fs::directory_iterator(dir.path())) {
        age(entry.path());
        const std::string name = entry.path().filename().string();
        if (lookAlikes.count(name) == 0 && name.find(".pending-") != std::string::npos && entry.path() != mine)
            ended.push_back(name);
    }
    ASSERT_EQ(ended.size(), 3u);

    EXPECT_EQ(stamp(pdf), 1);
    EXPECT_EQ(PdfToText(pdf.c_str(), dir.file("t.txt").c_str(), 1, 1), 1);
    EXPECT_EQ(PdfExtractPages(pdf.c_str(), dir.file("out.pdf").c_str(), "1", 0, "", "", 0, 0), 1);

    std::set<std::string> expected = {"t.pdf", "t.txt", "out.pdf", fs::path(mine).filename().string()};
    expected.insert(lookAlikes.begin(), lookAlikes.end());
    EXPECT_EQ(listing(dir.path()), expected);
    for (const std::string &name : lookAlikes)
        EXPECT_EQ(read_file(dir.file(name)), "a user's own file") << name;
}

}  // namespace
