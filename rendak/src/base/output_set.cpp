// output_set.cpp - a set of output files that appear together or not at all.
#include "output_set.h"

#include "child_channel.h"
#include "platform/system/pending_file.h"
#include "platform/system/replace_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace rendak {

OutputSet::~OutputSet()
{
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
    if (final_path.size() == slash + 1) {
        error = "output name is a folder: " + final_path;
        return nullptr;
    }
    bool hold;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        hold = held_ < kMaxHeldOutputs;
        if (hold)
            ++held_;
    }
    auto unhold = [&] {
        if (hold) {
            std::lock_guard<std::mutex> lock(mutex_);
            --held_;
        }
    };
    // From its creation on the file is listed for removal should the call be
    // stopped (child_channel.h), and in the helper process the caller learns
    // of it before any of it is written, so that it can remove it whatever
    // happens here.
    std::unique_lock<std::mutex> making = made_files_lock();
    platform::system::PendingFile pending = platform::system::CreatePendingBeside(final_path, ".part", hold);
    if (pending.fd < 0) {
        error = "cannot create output file " + final_path + ": " + std::strerror(errno);
        making.unlock();
        unhold();
        return nullptr;
    }
    const std::string &temp = pending.temporary;
    const size_t made = list_made_file(temp, pending.fd);
    auto let_go = [&](int kept) {
        if (kept >= 0)
            ::close(kept);
        if (!temp.empty())
            ::unlink(temp.c_str());
        forget_made_file(made);
        making.unlock();  // before mutex_, which commit() takes first
        unhold();
    };
    // In this process the set keeps a descriptor to complete the file with;
    // in the helper the caller gets one with the report.
    int kept = -1;
    FILE *f = nullptr;
    if (!hold || child_channel_active() || (kept = ::fcntl(pending.fd, F_DUPFD_CLOEXEC, 0)) >= 0)
        f = fdopen(pending.fd, "wb");
    if (f == nullptr) {
        error = "cannot create output file " + final_path + ": " + std::strerror(errno);
        ::close(pending.fd);
        let_go(kept);
        return nullptr;
    }
    // Pages and PDFs are written in large pieces.
    setvbuf(f, nullptr, _IOFBF, 1 << 20);
    if (!child_report_output(temp, final_path, hold ? fileno(f) : -1)) {
        std::fclose(f);
        let_go(kept);
        error = "lost the connection to the caller";
        return nullptr;
    }
    making.unlock();
    Item item;
    item.temp = temp;
    item.final_path = final_path;
    item.stream = f;
    item.fd = kept;
    item.made = made;
    std::lock_guard<std::mutex> lock(mutex_);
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
    if (child_channel_active()) {
        // The caller renames the files once this process has ended well;
        // until this process ends they stay listed, so that it removes them
        // should the caller die first.
        committed_ = true;
        return true;
    }
    // A stop waits until every file has its name.
    std::unique_lock<std::mutex> making = made_files_lock();
    check_limits_before_naming();
    for (Item &item : items_) {
        const bool placed = item.fd >= 0 ? platform::system::PlacePending(item.fd, item.temp, item.final_path)
                                         : platform::system::MoveIntoPlace(item.temp, item.final_path);
        if (!placed) {
            error = "cannot create output file " + item.final_path + ": " + std::strerror(errno);
            item.temp.clear();  // already removed
            discard_locked();
            return false;
        }
        item.renamed = true;
    }
    for (Item &item : items_) {
        if (item.fd >= 0)
            ::close(item.fd);
        item.fd = -1;
        forget_made_file(item.made);
    }
    committed_ = true;
    return true;
}

void OutputSet::adopt(const std::string &temp, const std::string &final_path, int fd)
{
    std::lock_guard<std::mutex> lock(mutex_);
    Item item;
    item.temp = temp;
    item.final_path = final_path;
    item.fd = fd;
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
        if (item.renamed)
            ::unlink(item.final_path.c_str());
        else if (!item.temp.empty())
            ::unlink(item.temp.c_str());
        if (item.fd >= 0)
            ::close(item.fd);
        forget_made_file(item.made);
    }
    items_.clear();
    held_ = 0;
}

}  // namespace rendak
