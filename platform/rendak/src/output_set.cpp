/*
 * Keeps a list of temporary output files, each created beside its final name, and at the end
 * either moves them all into place or removes them all. open() creates a file, reports it through
 * the helper channel and records it. close() flushes and closes one stream. commit() closes any
 * streams still open, then renames each file, or in the helper process leaves the renaming to the
 * caller. One mutex guards the list for every public method; discard_locked() expects it already
 * held, and renamed items are removed under their final name.
 */
#include "output_set.h"

#include "child_channel.h"
#include "platform/system/replace_file.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace rendak {

OutputSet::~OutputSet()
{
    // Without a successful commit every file goes, even those already moved into place.
    if (!committed_)
        discard();
}

FILE *OutputSet::open(const std::string &final_path, std::string &error)
{
    if (final_path.empty()) {
        error = "empty output file name";
        return nullptr;
    }
    size_t slash = final_path.rfind('/');
    // A name ending in '/' names a folder. Without a slash, rfind gives npos and npos + 1 wraps to
    // 0, which never equals a non-empty size, so "out.pdf" passes.
    if (final_path.size() == slash + 1) {
        error = "output name is a folder: " + final_path;
        return nullptr;
    }
    std::string temp;
    int fd = platform::system::CreateTemporaryBeside(final_path, ".part", &temp);
    if (fd < 0) {
        error = "cannot create output file " + final_path + ": " + std::strerror(errno);
        return nullptr;
    }
    FILE *f = fdopen(fd, "wb");
    if (f == nullptr) {
        ::close(fd);
        ::unlink(temp.c_str());
        error = "out of memory";
        return nullptr;
    }
    // Pages and PDFs are written in large pieces.
    setvbuf(f, nullptr, _IOFBF, 1 << 20);
    // The report and the new item happen under one lock, so commit() and discard() never see one
    // without the other.
    std::lock_guard<std::mutex> lock(mutex_);
    // In the helper process, the caller learns of each file before any
    // of it is written, so that it can remove it whatever happens here.
    if (!child_report_output(temp, final_path)) {
        std::fclose(f);
        ::unlink(temp.c_str());
        error = "lost the connection to the caller";
        return nullptr;
    }
    Item item;
    item.temp = temp;
    item.final_path = final_path;
    item.stream = f;
    items_.push_back(std::move(item));
    return f;
}

bool OutputSet::close(FILE *f, std::string &error)
{
    std::string name;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (Item &item : items_) {
            if (item.stream == f) {
                // The item stays in the list to be renamed, but its stream is cleared so that
                // commit() and discard() never close it a second time.
                item.stream = nullptr;
                name = item.final_path;
                break;
            }
        }
    }
    if (name.empty()) {
        error = "internal error: unknown output stream";
        return false;
    }
    {
        // A write error may appear only when the buffer is flushed or the file is closed. fclose
        // runs even after a failed flush, so the stream is never left open.
        bool ok = std::fflush(f) == 0 && !std::ferror(f);
        if (std::fclose(f) != 0)
            ok = false;
        if (!ok)
            error = "cannot write output file " + name + " (disk full?)";
        return ok;
    }
}

bool OutputSet::commit(std::string &error)
{
    std::lock_guard<std::mutex> lock(mutex_);
    for (Item &item : items_) {
        if (item.stream != nullptr) {
            bool ok = std::fflush(item.stream) == 0 && !std::ferror(item.stream);
            if (std::fclose(item.stream) != 0)
                ok = false;
            item.stream = nullptr;
            if (!ok) {
                error = "cannot write output file " + item.final_path + " (disk full?)";
                discard_locked();
                return false;
            }
        }
    }
    // Setting committed_ keeps the destructor from removing the completed temporary files the
    // caller is about to rename.
    if (child_channel_active()) {
        // The caller renames the files once this process has ended well.
        committed_ = true;
        return true;
    }
    for (Item &item : items_) {
        if (!platform::system::MoveIntoPlace(item.temp, item.final_path)) {
            error = "cannot create output file " + item.final_path + ": " + std::strerror(errno);
            discard_locked();
            return false;
        }
        // From here on, discard_locked() removes this file under its final name, since the
        // temporary name no longer exists.
        item.renamed = true;
    }
    committed_ = true;
    return true;
}

void OutputSet::adopt(const std::string &temp, const std::string &final_path)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Item item;
    item.temp = temp;
    item.final_path = final_path;
    items_.push_back(std::move(item));
}

void OutputSet::discard()
{
    std::lock_guard<std::mutex> lock(mutex_);
    discard_locked();
}

void OutputSet::discard_locked()
{
    for (Item &item : items_) {
        if (item.stream != nullptr) {
            std::fclose(item.stream);
            item.stream = nullptr;
        }
        ::unlink(item.renamed ? item.final_path.c_str() : item.temp.c_str());
    }
    items_.clear();
}

}  // namespace rendak
