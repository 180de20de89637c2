// A set of output files that appear together or not at all.  Each file is
// written under a temporary name beside its final name; commit() renames
// them all, and anything not committed is removed when the set goes away.
// open() and close() may be called from several threads at once.
#ifndef RENDAK_OUTPUT_SET_H
#define RENDAK_OUTPUT_SET_H

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace rendak {

class OutputSet {
public:
    OutputSet() = default;
    OutputSet(const OutputSet &) = delete;
    OutputSet &operator=(const OutputSet &) = delete;
    ~OutputSet();

    // Opens a new temporary file for `final_path` (created with mode 0666
    // less the umask, never following or replacing an existing name).
    // Returns null with a message on failure.  The stream stays owned by the
    // set; call close() when the file is complete.
    FILE *open(const std::string &final_path, std::string &error);

    // Flushes and closes a stream from open(); false on a write error.
    bool close(FILE *f, std::string &error);

    // Renames every temporary file to its final name.  On failure every file
    // of the set is removed, those already renamed included.  In the helper
    // process (child_channel.h) the files are only completed: the caller
    // renames them.
    bool commit(std::string &error);

    // Takes a complete file written elsewhere under the temporary name
    // `temp` into the set, to be renamed to `final_path` by commit().
    void adopt(const std::string &temp, const std::string &final_path);

    // Removes every file of the set.
    void discard();

private:
    struct Item {
        std::string temp;
        std::string final_path;
        FILE *stream = nullptr;
        bool renamed = false;
    };
    void discard_locked();
    std::mutex mutex_;
    std::vector<Item> items_;
    bool committed_ = false;
};

}  // namespace rendak

#endif
