// Test program for the converter's windows. Runs under Xvfb: wxWidgets is
// started once for all tests, with HOME and the XDG folders pointed into a
// temporary folder so that the toolkit touches nothing of the real home.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

#include <wx/app.h>
#include <wx/init.h>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (::testing::GTEST_FLAG(list_tests))
        return RUN_ALL_TESTS();

    std::string home = (std::filesystem::temp_directory_path() / "folivane-ui-XXXXXX").string();
    if (::mkdtemp(home.data()) == nullptr)
        return 2;
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);  // no accessibility bus under Xvfb

    int rc = 1;
    wxApp::SetInstance(new wxApp());  // a GUI application object, owned by wxWidgets
    if (wxEntryStart(argc, argv) && wxTheApp != nullptr && wxTheApp->CallOnInit()) {
        rc = RUN_ALL_TESTS();
        wxTheApp->OnExit();
    } else {
        fprintf(stderr, "cannot start the window system (run under xvfb-run -a)\n");
    }
    wxEntryCleanup();

    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return rc;
}
