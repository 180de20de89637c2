// A set of output files that appear together or not at all.  Each file is
// written beside its final name without a name of its own where the file
// system allows it, else under a temporary name
// (platform/system/pending_file.h); commit() gives them all their final
// names, and anything not committed is removed when the set goes away.
// open() and close() may be called from several threads at once.
//
// An unnamed file lives as long as a descriptor of it is open, so the set
// holds one for each, for at most kMaxHeldOutputs files (in the helper
// process the caller holds them: each goes over the channel); later files
// of a large set are named temporaries, which a later run writing the same
// names removes should this one die first.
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

    // Takes a complete file written elsewhere into the set, to be given the
    // name `final_path` by commit(): the temporary name `temp` (empty when
    // the file has none) and, when `fd` >= 0, its descriptor, which the set
    // then owns.
    void adopt(const std::string &temp, const std::string &final_path, int fd = -1);

    // Removes every file of the set.
    void discard();

    // Files whose descriptors a set holds (or hands to the caller) at most.
    static constexpr size_t kMaxHeldOutputs = 64;

private:
    struct Item {
        std::string temp;  // empty: the file has no name until commit()
        std::string final_path;
        FILE *stream = nullptr;
        int fd = -1;  // held to complete the file
        bool renamed = false;
        size_t made = 0;  // its key in this process's list of made files; 0: made elsewhere
    };
    size_t held_ = 0;
    void discard_locked();
    std::mutex mutex_;
    std::vector<Item> items_;
    bool committed_ = false;
};

}  // namespace rendak

#endif
