// Opening targets with the desktop's default program: which targets are
// accepted, and that the target reaches the opener as one argument, with no
// shell in between. A stand-in "xdg-open" on PATH records its arguments.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "test_env.h"
#include "platform/system/shell_open.h"

namespace fs = std::filesystem;
using platform::system::IsOpenableTarget;
using platform::system::OpenWithShell;

namespace {

// Accepted targets are http(s), mailto and file URLs, with the scheme matched regardless of case,
// and absolute paths. Refused are an empty string, a scheme with nothing after it, a leading '-'
// that the opener could read as an option, a relative path, other schemes, "//" paths, a newline,
// an embedded NUL (20 bytes plus NUL and 'x' = 22) and a target of 5020 bytes.
TEST(ShellOpen, AcceptedAndRefusedTargets)
{
    const struct {
        std::string target;
        bool ok;
    } cases[] = {
        {"https://www.tarvolk.example/", true},
        {"http://example.org/a?b=c&d=e", true},
        {"HTTPS://EXAMPLE.ORG/", true},
        {"mailto:support@tarvolk.example", true},
        {"file:///home/user/help.html", true},
        {"/opt/folivane/help.html", true},
        {"", false},
        {"https://", false},
        {"mailto:", false},
        {"--help", false},
        {"-e", false},
        {"help.html", false},
        {"javascript:alert(1)", false},
        {"smb://server/share", false},
        {"//server/share", false},
        {"https://example.org/\nsecond line", false},
        {std::string("https://example.org/\0x", 22), false},
        {"https://example.org/" + std::string(5000, 'a'), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(IsOpenableTarget(c.target), c.ok) << c.target;
}

class ShellOpenSpawn : public folivane_test::TempHomeTest { };

TEST_F(ShellOpenSpawn, TargetIsOneArgumentAndNoShellRuns)
{
    const fs::path bin = Root() / "bin";
    fs::create_directories(bin);
    const fs::path record = Root() / "args.txt";
    const fs::path script = bin / "xdg-open";
    {
        // The script writes "$#" and "$1" on separate lines to a .tmp file and then moves it into
        // place, so the polling loop never reads a half-written record.
        std::ofstream out(script);
        out << "#!/bin/sh\n"
            << "printf '%s\\n' \"$#\" \"$1\" > '" << record.string() << ".tmp'\n"
            << "mv '" << record.string() << ".tmp' '" << record.string() << "'\n";
    }
    ::chmod(script.c_str(), 0700);
    // The script's folder comes first on PATH, so it is found before any system opener.
    folivane_test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");

    const fs::path marker = Root() / "pwned";
    // The target holds a space, ';', $(...), backticks, quotes and '&'; if any shell parsed it,
    // the marker file would be created.
    const std::string target = "https://example.org/a b;touch " + marker.string() + " $(touch " + marker.string() +
        ") `touch " + marker.string() + "` 'q\" &";
    ASSERT_TRUE(OpenWithShell(target));
    // The opener runs on its own, so the test waits for the record for up to 200 × 10 ms = 2 s.
    for (int i = 0; i < 200 && !fs::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(record)) << "the stand-in opener did not run";
    std::ifstream in(record);
    std::string count, arg;
    std::getline(in, count);
    std::getline(in, arg);
    // A count of 1 means the target arrived whole as one argument despite its spaces.
    EXPECT_EQ(count, "1");
    EXPECT_EQ(arg, target);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(ShellOpenSpawn, RefusedTargetStartsNothing)
{
    const fs::path bin = Root() / "bin";
    fs::create_directories(bin);
    const fs::path record = Root() / "ran";
    {
        std::ofstream out(bin / "xdg-open");
        out << "#!/bin/sh\ntouch '" << record.string() << "'\n";
    }
    ::chmod((bin / "xdg-open").c_str(), 0700);
    folivane_test::ScopedEnv path("PATH", bin.string() + ":/usr/bin:/bin");
    EXPECT_FALSE(OpenWithShell("--version"));
    EXPECT_FALSE(OpenWithShell("relative/file.html"));
    // Waits 100 ms so that any opener started by mistake would have had time to create the record.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_FALSE(fs::exists(record));
}

TEST_F(ShellOpenSpawn, MissingOpenerIsAFailure)
{
    // PATH lists only Root()/empty, where no opener is found, so the call must report failure.
    folivane_test::ScopedEnv path("PATH", (Root() / "empty").string());
    EXPECT_FALSE(OpenWithShell("https://example.org/"));
}

}  // namespace
