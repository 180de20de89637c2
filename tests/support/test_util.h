// Small helpers shared by the tests: running external checkers, temporary
// folders, reading files.
#pragma once

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace testutil {

struct CommandResult {
    int exit_code = -1;
    std::string output;  // standard output and standard error
};

// Runs a shell command line; its output (stdout and stderr) is captured.
inline CommandResult run(const std::string &command)
{
    CommandResult result;
    std::string line = "(" + command + ") 2>&1";
    FILE *pipe = popen(line.c_str(), "r");
    if (!pipe)
        return result;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        result.output.append(buffer, n);
    int status = pclose(pipe);
    result.exit_code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Quotes a path or text for the shell.
inline std::string quote(const std::string &text)
{
    std::string q = "'";
    for (char c : text) {
        if (c == '\'')
            q += "'\\''";
        else
            q += c;
    }
    return q + "'";
}

inline bool have_tool(const std::string &name)
{
    return run("command -v " + quote(name) + " >/dev/null").exit_code == 0;
}

// The Python interpreter that has pikepdf and pypdf.
inline const char *python() { return "/usr/bin/python3"; }

// Runs a Python script text with the given arguments.
inline CommandResult run_python(const std::string &script, const std::string &args = "")
{
    return run(std::string(python()) + " -c " + quote(script) + " " + args);
}

inline std::string read_file(const std::filesystem::path &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

inline void write_file(const std::filesystem::path &path, const std::string &bytes)
{
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// A temporary folder removed with everything in it.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "folivane-test-XXXXXX").string();
        char *made = mkdtemp(pattern.data());
        if (made)
            path_ = made;
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir &) = delete;
    TempDir &operator=(const TempDir &) = delete;

    const std::filesystem::path &path() const { return path_; }
    std::string file(const std::string &name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// The shared corpus folder, or an empty path where it is absent.
inline std::filesystem::path shared_dir()
{
#ifdef FOLIVANE_SHARED_DIR
    std::filesystem::path p(FOLIVANE_SHARED_DIR);
    std::error_code ec;
    if (std::filesystem::is_directory(p / "corpus", ec))
        return p;
#endif
    return {};
}

}  // namespace testutil
