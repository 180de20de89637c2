#include "output_set.h"

#include "child_channel.h"

#include <cerrno>
#include <cstdint>
#include <ctime>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rendak {

namespace {

std::string random_suffix()
{
    unsigned char b[6] = {};
    if (getrandom(b, sizeof b, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof b)) {
        // Uniqueness, not secrecy, is what counts: O_EXCL guards the rest.
        static const uint64_t salt = reinterpret_cast<uintptr_t>(&salt);
        uint64_t v = static_cast<uint64_t>(getpid()) * 0x9E3779B97F4A7C15ull ^ salt ^
                     static_cast<uint64_t>(clock());
        std::memcpy(b, &v, sizeof b);
    }
    static const char digits[] = "0123456789abcdefghijklmnopqrstuv";
    std::string s;
    for (unsigned char c : b)
        s.push_back(digits[c & 31]);
    return s;
}

}  // namespace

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
    std::string dir = slash == std::string::npos ? std::string() : final_path.substr(0, slash + 1);
    std::string base = slash == std::string::npos ? final_path : final_path.substr(slash + 1);
    if (base.empty()) {
        error = "output name is a folder: " + final_path;
        return nullptr;
    }
    // Keep the temporary name within the usual 255-byte limit of a name.
    if (base.size() > 200)
        base.resize(200);
    for (int attempt = 0; attempt < 64; ++attempt) {
        std::string temp = dir + "." + base + "." + random_suffix() + ".part";
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (fd < 0) {
            if (errno == EEXIST || errno == EINTR)
                continue;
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
    error = "cannot create a temporary output file beside " + final_path;
    return nullptr;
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
        // The caller renames the files once this process has ended well.
        committed_ = true;
        return true;
    }
    for (Item &item : items_) {
        if (::rename(item.temp.c_str(), item.final_path.c_str()) != 0) {
            error = "cannot create output file " + item.final_path + ": " + std::strerror(errno);
            discard_locked();
            return false;
        }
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
