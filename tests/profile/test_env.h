// A private home for one test: a fresh temporary folder, with HOME,
// XDG_CONFIG_HOME and XDG_DATA_HOME pointed into it for the test's duration,
// so nothing touches the real home. The folder is removed afterwards.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>

namespace folivane_test {

// Sets or unsets one environment variable for its lifetime, and on destruction restores the
// earlier value or its absence.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const std::optional<std::string> &value) : name_(name)
    {
        // Saved before the change; a variable that was unset leaves old_ empty, so the destructor
        // unsets it again.
        if (const char *old = std::getenv(name))
            old_ = old;
        if (value) {
            ::setenv(name, value->c_str(), 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (old_) {
            ::setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            ::unsetenv(name_.c_str());
        }
    }
    // Copying is deleted so that exactly one object restores the variable.
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

class TempHomeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "folivane-test-XXXXXX").string();
        // mkdtemp replaces the XXXXXX in the buffer in place, which is why root_ is set from the
        // string only after the call.
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        home_ = root_ / "home";
        std::filesystem::create_directories(home_);
        env_home_.emplace("HOME", home_.string());
        env_config_.emplace("XDG_CONFIG_HOME", (home_ / "config").string());
        // The config and data folders are only named here, not created.
        env_data_.emplace("XDG_DATA_HOME", (home_ / "data").string());
    }

    void TearDown() override
    {
        // The variables are restored before the folder is removed.
        env_data_.reset();
        env_config_.reset();
        env_home_.reset();
        std::error_code ec;
        // Owner rights are added back to the root folder in case a test removed them, so that
        // remove_all can enter it; the error_code overloads keep cleanup from throwing.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
        std::filesystem::remove_all(root_, ec);
    }

    const std::filesystem::path &Root() const { return root_; }
    const std::filesystem::path &Home() const { return home_; }

    static void WriteFile(const std::filesystem::path &p, const std::string &content)
    {
        // Binary mode writes the bytes as given, so CRLF endings and NUL bytes reach the file
        // unchanged.
        std::ofstream out(p, std::ios::binary | std::ios::trunc);
        out << content;
    }

    static std::string ReadFile(const std::filesystem::path &p)
    {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }

    static unsigned Mode(const std::filesystem::path &p)
    {
        // Keeps only the nine permission bits, for example 0600; status follows symbolic links.
        return static_cast<unsigned>(std::filesystem::status(p).permissions()) & 0777u;
    }

private:
    std::filesystem::path root_;
    std::filesystem::path home_;
    std::optional<ScopedEnv> env_home_, env_config_, env_data_;
};

}  // namespace folivane_test
