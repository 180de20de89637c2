// Helpers of the window tests: letting the window system paint, pressing
// buttons through their events, a settings file in a private home, and
// screenshots saved for a person to look at (<build>/test-artifacts/).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include <wx/app.h>
#include <wx/dialog.h>
#include <wx/image.h>
#include <wx/timer.h>
#include <wx/utils.h>

#include "../profile/test_env.h"
#include "Settings.h"

namespace folivane_uitest {

namespace fs = std::filesystem;

// What the process writes to standard error between Start and Stop.
class StandardErrorCapture {
public:
    explicit StandardErrorCapture(const fs::path &file) : file_(file) { }
    ~StandardErrorCapture() { Stop(); }
    bool Start()
    {
        std::fflush(stderr);
        const int fd = ::open(file_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return false;
        saved_ = ::dup(2);
        ::dup2(fd, 2);
        ::close(fd);
        return saved_ >= 0;
    }
    std::string Stop()
    {
        if (saved_ >= 0) {
            std::fflush(stderr);
            ::dup2(saved_, 2);
            ::close(saved_);
            saved_ = -1;
        }
        std::ifstream in(file_);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

private:
    fs::path file_;
    int saved_ = -1;
};

// The toolkit's complaints in `output`, one a line.
inline std::string ToolkitComplaints(const std::string &output)
{
    std::istringstream lines(output);
    std::string line, found;
    while (std::getline(lines, line)) {
        if (line.find("-CRITICAL") != std::string::npos || line.find("Gtk-WARNING") != std::string::npos)
            found += line + "\n";
    }
    return found;
}

// Handles pending events until `done` holds; `ms` only bounds a case that is
// already broken (never a time the test relies on). True when `done` held.
inline bool WaitUntil(const std::function<bool()> &done, int ms = 120000)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Lets the window system handle what is pending for about `ms` milliseconds.
inline void Pump(int ms)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < end) {
        wxTheApp->ProcessPendingEvents();
        wxYield();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Sends the click of button `id` inside `parent` as the toolkit would.
inline bool Press(wxWindow *parent, int id)
{
    wxWindow *button = parent->FindWindow(id);
    if (button == nullptr)
        return false;
    wxCommandEvent click(wxEVT_BUTTON, id);
    click.SetEventObject(button);
    button->GetEventHandler()->ProcessEvent(click);
    return true;
}

// Sends a command event of `type` from control `id` (checkbox, choice,
// slider) after its value was set, as a user change would.
inline bool Notify(wxWindow *parent, int id, wxEventType type, int value = 0)
{
    wxWindow *control = parent->FindWindow(id);
    if (control == nullptr)
        return false;
    wxCommandEvent event(type, id);
    event.SetEventObject(control);
    event.SetInt(value);
    control->GetEventHandler()->ProcessEvent(event);
    return true;
}

inline std::string Label(wxWindow *parent, int id)
{
    wxWindow *w = parent->FindWindow(id);
    return w ? w->GetLabel().utf8_string() : std::string("<no control>");
}

// Ends a modal dialog after `ms` when the test forgot to, so nothing hangs.
class Failsafe : public wxTimer {
public:
    explicit Failsafe(wxDialog *dlg, int ms = 5000) : dlg_(dlg) { StartOnce(ms); }
    void Notify() override
    {
        fired = true;
        if (dlg_->IsModal())
            dlg_->EndModal(wxID_ABORT);
    }
    bool fired = false;

private:
    wxDialog *dlg_;
};

// Copies screen area `r` into the PNG file `file` with ImageMagick's
// import (run with an argument vector, no shell). False when it cannot.
inline bool GrabScreen(const wxRect &r, const fs::path &file)
{
    std::string program = "import", window = "-window", root = "root", crop = "-crop",
                geometry = std::to_string(r.width) + "x" + std::to_string(r.height) + "+" + std::to_string(r.x) + "+" +
        std::to_string(r.y),
                repage = "+repage", out = file.string();
    char *argv[] = {program.data(),  window.data(), root.data(), crop.data(),
                    geometry.data(), repage.data(), out.data(),  nullptr};
    pid_t pid = 0;
    if (::posix_spawnp(&pid, "import", nullptr, nullptr, argv, environ) != 0)
        return false;
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid)
        return false;
    return WIFEXITED(status) && WEXITSTATUS(status) == 0 && fs::exists(file);
}

inline bool HaveImport() { return std::system("command -v import >/dev/null 2>&1") == 0; }

// The colour at the centre of `window` on the screen; nullopt without import.
// With `expected`, the screen is read again until it shows that colour (a
// slow window system catches up), and the last colour read is returned.
inline std::optional<wxColour> ScreenColourAtCentre(wxWindow *window,
                                                    const std::optional<wxColour> &expected = std::nullopt)
{
    if (!HaveImport())
        return std::nullopt;
    WaitUntil([&] { return window->IsShownOnScreen(); });
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    const fs::path file = fs::temp_directory_path() / ("folivane-pixel-" + std::to_string(::getpid()) + ".png");
    std::optional<wxColour> seen;
    WaitUntil(
        [&] {
            window->Refresh();
            window->Update();
            const wxRect r = window->GetScreenRect();
            wxImage image;
            if (GrabScreen(wxRect(r.x + r.width / 2, r.y + r.height / 2, 1, 1), file) &&
                image.LoadFile(file.string(), wxBITMAP_TYPE_PNG)) {
                seen = wxColour(image.GetRed(0, 0), image.GetGreen(0, 0), image.GetBlue(0, 0));
            }
            return seen.has_value() && (!expected || *seen == *expected);
        },
        expected ? 20000 : 120000);
    std::error_code ec;
    fs::remove(file, ec);
    return seen;
}

inline size_t DistinctColours(const wxImage &image, size_t enough = 64)
{
    std::set<unsigned> colours;
    const unsigned char *px = image.GetData();
    for (long i = 0; i < long(image.GetWidth()) * image.GetHeight() && colours.size() < enough; ++i, px += 3) {
        colours.insert(unsigned(px[0]) << 16 | unsigned(px[1]) << 8 | px[2]);
    }
    return colours.size();
}

// Grabs `window` (frame included) from the screen into
// <build>/test-artifacts/<name>.png once the window system shows it painted
// (the grab is repeated until it is not blank). An invalid image without
// ImageMagick's import.
inline wxImage Screenshot(wxWindow *window, const std::string &name)
{
    window->Raise();
    WaitUntil([&] { return window->IsShownOnScreen(); });
    const fs::path dir = fs::path(FOLIVANE_BINARY_DIR) / "test-artifacts";
    fs::create_directories(dir);
    const fs::path shot = dir / (name + ".png");
    if (!HaveImport())
        return wxImage();
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxInitAllImageHandlers();
    wxImage image;
    WaitUntil([&] {
        window->Refresh();
        window->Update();
        wxTheApp->ProcessPendingEvents();
        std::error_code ec;
        fs::remove(shot, ec);
        const wxRect r = window->GetScreenRect();
        return GrabScreen(r, shot) && image.LoadFile(shot.string(), wxBITMAP_TYPE_PNG) &&
            image.GetSize() == r.GetSize() && DistinctColours(image) >= 8;
    });
    return image;
}

// Screenshot, checking that it shows the painted window.
inline void SaveScreenshot(wxWindow *window, const std::string &name)
{
    const wxRect r = window->GetScreenRect();
    ASSERT_GT(r.width, 0);
    ASSERT_GT(r.height, 0);
    if (!HaveImport())
        GTEST_SKIP() << "ImageMagick's import is not installed";
    wxImage image = Screenshot(window, name);
    ASSERT_TRUE(image.IsOk()) << name;
    EXPECT_EQ(image.GetSize(), r.GetSize());
    EXPECT_GE(DistinctColours(image), 8u) << "the screenshot looks blank: " << name;
    std::printf("screenshot: %s/test-artifacts/%s.png\n", FOLIVANE_BINARY_DIR, name.c_str());
}

// A private home with a settings file in it.
class ProfileTest : public folivane_test::TempHomeTest {
protected:
    void SetUp() override
    {
        TempHomeTest::SetUp();
        profile_ = folivane_settings::GetProfilePath();
        ASSERT_FALSE(profile_.empty());
        ASSERT_TRUE(folivane_settings::EnsureProfileFolder(profile_));
    }
    void WriteProfile(const std::string &content) { WriteFile(profile_, content); }
    std::string ReadProfile() const { return ReadFile(profile_); }

    fs::path profile_;
};

}  // namespace folivane_uitest
