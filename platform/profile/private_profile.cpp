// private_profile.cpp - the private-profile (INI) settings file: parsing, editing and
// serializing it, reading keys, and writing it whole under a lock file.
#include "platform/profile/private_profile.h"

#include "platform/system/ascii_case.h"
#include "platform/system/replace_file.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

#ifdef _WIN32
#  include <windows.h>
#  include <fstream>
#  include <iterator>
#else
#  include <fcntl.h>
#  include <sys/file.h>
#  include <sys/stat.h>
#  include <sys/types.h>
#  include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace platform::profile {

namespace {

// The characters Trim removes and EncodeValue guards with quotes: space, tab, CR, vertical tab and
// form feed.
constexpr std::string_view kBlanks = " \t\r\v\f";
// The UTF-8 byte-order mark; Parse records it in bom_ and Serialize writes it back.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

// A non-empty result is a subview of `s`, which lets the Line constructor turn it into an offset;
// all-blank input gives a default empty view, which is why that constructor maps empty names and
// values to offset 0.
std::string_view Trim(std::string_view s)
{
    std::size_t b = s.find_first_not_of(kBlanks);
    if (b == std::string_view::npos)
        return {};
    std::size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

// Strips one matching pair only: "x" and 'x' give x, a value like "x' keeps both quotes, and a
// single quote character stays as is.
std::string_view Unquote(std::string_view v)
{
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
        return v.substr(1, v.size() - 2);
    }
    return v;
}

// These codes are the values stored in IniDocument::Line::kind.
enum LineKind { kBlank = 0, kComment = 1, kSection = 2, kEntry = 3, kOther = 4 };

bool HasAny(std::string_view s, std::string_view chars) { return s.find_first_of(chars) != std::string_view::npos; }

// Built with an explicit length of 3 so the NUL is part of the set; from the literal alone the
// view would end at it.
bool HasLineBreakOrNul(std::string_view s) { return HasAny(s, std::string_view("\r\n\0", 3)); }

// Refuses names that would not read back unchanged: Parse trims blanks from a header's name, so "
// a" would come back as "a".
bool ValidSectionName(std::string_view s)
{
    return !s.empty() && !HasLineBreakOrNul(s) && !HasAny(s, "]") && Trim(s).size() == s.size();
}

// A key starting with ';' or '[' would parse as a comment or section header, and an '=' would
// split it into name and value.
bool ValidKeyName(std::string_view s)
{
    return !s.empty() && !HasLineBreakOrNul(s) && !HasAny(s, "=") && s.front() != ';' && s.front() != '[' &&
        Trim(s).size() == s.size();
}

#ifdef _WIN32
// Line ending for a document that has no terminated line to copy (see NewLineEnding).
constexpr const char *kDefaultEnding = "\r\n";
#else
constexpr const char *kDefaultEnding = "\n";
#endif

// Serializes ProfileWriteStrings calls within this process; FileWriteLock does the same across
// processes.
std::mutex &WriteMutex()
{
    static std::mutex m;
    return m;
}

// Holds the lock file beside a settings file for one read-modify-write, so
// that two processes writing the same file never lose each other's keys.
// The lock file "<name>.lock" is never followed through a link; a peer that
// keeps the lock for more than kLockWaitMs makes the write fail instead of
// hanging the caller.
class FileWriteLock {
public:
    static constexpr int kLockWaitMs = 10000;

    // Opens or creates the lock file with mode 0600 beside the settings file, and accepts it only
    // when fstat shows a regular file.
    explicit FileWriteLock(const fs::path &file)
    {
#ifdef _WIN32
        (void)file;
        ok_ = true;  // one process at a time is all the Windows build needs here
#else
        fs::path folder = file.parent_path();
        if (folder.empty())
            folder = ".";
        fs::path lock = folder / ("." + file.filename().string() + ".lock");
        fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK, 0600);
        if (fd_ < 0)
            return;
        struct stat st { };
        if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode))
            return;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kLockWaitMs);
        // Polls a non-blocking flock every 2 ms until the deadline, so a stuck peer costs at most
        // about kLockWaitMs; EINTR and EWOULDBLOCK retry, any other error leaves Held() false.
        for (;;) {
            if (::flock(fd_, LOCK_EX | LOCK_NB) == 0) {
                ok_ = true;
                return;
            }
            if (errno != EWOULDBLOCK && errno != EINTR)
                return;
            if (std::chrono::steady_clock::now() >= deadline)
                return;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
#endif
    }
    ~FileWriteLock()
    {
#ifndef _WIN32
        if (fd_ >= 0) {
            // Unlocks only a lock this object took; the lock file itself stays on disk.
            if (ok_)
                ::flock(fd_, LOCK_UN);
            ::close(fd_);
        }
#endif
    }
    FileWriteLock(const FileWriteLock &) = delete;
    FileWriteLock &operator=(const FileWriteLock &) = delete;
    // Callers must check this; a failed open, a non-regular lock file or a timeout all leave it
    // false.
    bool Held() const { return ok_; }

private:
    int fd_ = -1;
    bool ok_ = false;
};

int RealRename(const char *from, const char *to) { return std::rename(from, to); }

// Atomic so a test can swap the hook with SetRenameFunction while writers load it.
std::atomic<test_hooks::RenameFunction> g_rename {&RealRename};

enum class ReadStatus { Ok, Missing, Failed };

// Missing means the path does not exist, which lets a writer start a new file; anything else that
// stops a full read, including a size over kMaxProfileBytes, is Failed.
ReadStatus ReadWhole(const fs::path &file, std::string &out)
{
    out.clear();
    if (file.empty())
        return ReadStatus::Failed;
#ifdef _WIN32
    std::error_code ec;
    if (!fs::exists(file, ec))
        return ec ? ReadStatus::Failed : ReadStatus::Missing;
    if (!fs::is_regular_file(file, ec))
        return ReadStatus::Failed;
    auto size = fs::file_size(file, ec);
    if (ec || size > kMaxProfileBytes)
        return ReadStatus::Failed;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return ReadStatus::Failed;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (out.size() > kMaxProfileBytes)
        return ReadStatus::Failed;
    return ReadStatus::Ok;
#else
    // O_NONBLOCK keeps a FIFO planted at the path from blocking the reader.
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0)
        return errno == ENOENT ? ReadStatus::Missing : ReadStatus::Failed;
    struct stat st { };
    // Rejects non-regular files, such as a directory or FIFO, and anything already larger than
    // kMaxProfileBytes before a byte is read.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
        static_cast<std::uint64_t>(st.st_size) > kMaxProfileBytes) {
        ::close(fd);
        return ReadStatus::Failed;
    }
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ::close(fd);
            out.clear();
            return ReadStatus::Failed;
        }
        if (n == 0)
            break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > kMaxProfileBytes) {  // grew while being read
            ::close(fd);
            out.clear();
            return ReadStatus::Failed;
        }
    }
    ::close(fd);
    return ReadStatus::Ok;
#endif
}

}  // namespace

// ---------------------------------------------------------------------------
// IniDocument

IniDocument::Line::Line(std::string t, std::string e) : text(std::move(t)), ending(std::move(e))
{
    // Classifies the line once and stores name and value as offsets into `text`, so they stay
    // right when the Line is copied or moved inside lines_. E.g. "  key = v " gives kind kEntry,
    // nameAt 2, nameLen 3, valueAt 8, valueLen 1.
    const std::string_view all(text);
    auto offset = [&](std::string_view part) { return static_cast<std::size_t>(part.data() - all.data()); };
    std::string_view line = Trim(all);
    if (line.empty()) {
        kind = kBlank;
    } else if (line.front() == ';') {
        kind = kComment;
    } else if (line.front() == '[') {
        // The last ']' ends the name, so "[a]b]" names section a]b; text after it is ignored.
        std::size_t close = line.rfind(']');
        if (close != std::string_view::npos) {  // a header without ']' is skipped, as on Windows
            kind = kSection;
            std::string_view name = Trim(line.substr(1, close - 1));
            nameAt = name.empty() ? 0 : offset(name);
            nameLen = name.size();
        }
    } else {
        kind = kEntry;
        // Without '=' the whole trimmed line is the key with an empty value, as valueLen stays 0.
        std::size_t eq = line.find('=');
        std::string_view name = eq == std::string_view::npos ? line : Trim(line.substr(0, eq));
        nameAt = name.empty() ? 0 : offset(name);
        nameLen = name.size();
        if (eq != std::string_view::npos) {
            std::string_view value = Trim(line.substr(eq + 1));
            valueAt = value.empty() ? 0 : offset(value);
            valueLen = value.size();
        }
    }
}

IniDocument IniDocument::Parse(std::string_view bytes)
{
    IniDocument doc;
    // Only a BOM at the very start is skipped; the flag makes Serialize restore it.
    if (bytes.substr(0, kBom.size()) == kBom) {
        doc.bom_ = true;
        bytes.remove_prefix(kBom.size());
    }
    while (!bytes.empty()) {
        // Splits on LF only and keeps each line's own terminator; a final line without one gets an
        // empty ending, so Serialize reproduces the input byte for byte.
        std::size_t nl = bytes.find('\n');
        if (nl == std::string_view::npos) {
            doc.lines_.emplace_back(std::string(bytes), std::string());
            break;
        }
        std::string_view text = bytes.substr(0, nl);
        std::string ending = "\n";
        if (!text.empty() && text.back() == '\r') {
            text.remove_suffix(1);
            ending = "\r\n";
        }
        doc.lines_.emplace_back(std::string(text), std::move(ending));
        bytes.remove_prefix(nl + 1);
    }
    return doc;
}

// First match only, ignoring ASCII case; entries before any header belong to no section and are
// never found.
std::optional<std::size_t> IniDocument::FindSection(std::string_view section) const
{
    for (std::size_t i = 0; i < lines_.size(); ++i) {
        if (lines_[i].kind == kSection && platform::system::EqualIgnoringAsciiCase(lines_[i].Name(), section))
            return i;
    }
    return std::nullopt;
}

std::optional<std::size_t> IniDocument::FindKey(std::size_t sectionLine, std::string_view key) const
{
    // Scans from the line after the header up to the next header; duplicates later in the section
    // are never reached.
    for (std::size_t i = sectionLine + 1; i < lines_.size(); ++i) {
        if (lines_[i].kind == kSection)
            break;
        if (lines_[i].kind == kEntry && platform::system::EqualIgnoringAsciiCase(lines_[i].Name(), key))
            return i;
    }
    return std::nullopt;
}

std::optional<std::string> IniDocument::Get(std::string_view section, std::string_view key) const
{
    // An empty key would match entries that have no name, such as a line "=x", so it is refused
    // here.
    if (key.empty())
        return std::nullopt;
    auto s = FindSection(section);
    if (!s)
        return std::nullopt;
    auto k = FindKey(*s, key);
    if (!k)
        return std::nullopt;
    return std::string(Unquote(lines_[*k].Value()));
}

std::string IniDocument::NewLineEnding() const
{
    // Copies the ending of the first terminated line, so a CRLF file keeps CRLF; an empty
    // document, or one whose only line is unterminated, gets the platform default.
    for (const Line &l : lines_) {
        if (!l.ending.empty())
            return l.ending;
    }
    return kDefaultEnding;
}

std::string IniDocument::EncodeValue(std::string_view value)
{
    std::string v(value);
    for (char &ch : v) {
        if (ch == '\r' || ch == '\n' || ch == '\0')
            ch = ' ';
    }
    // Quotes are added when Trim or Unquote would otherwise change the value on read: " a" is
    // written as "" a"" and 'x' as "'x'", both reading back unchanged.
    bool quote = false;
    if (!v.empty()) {
        if (kBlanks.find(v.front()) != std::string_view::npos || kBlanks.find(v.back()) != std::string_view::npos) {
            quote = true;
        } else if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
            quote = true;
        }
    }
    return quote ? "\"" + v + "\"" : v;
}

bool IniDocument::Set(std::string_view section, std::string_view key, std::string_view value)
{
    if (!ValidSectionName(section) || !ValidKeyName(key))
        return false;
    const std::string encoded = EncodeValue(value);
    const std::string nl = NewLineEnding();

    auto s = FindSection(section);
    if (s) {
        if (auto k = FindKey(*s, key)) {
            Line &line = lines_[*k];
            // Rebuilds the line from the existing name, keeping its spelling and case, and its own
            // ending; any spacing around '=' is dropped.
            line = Line(std::string(line.Name()) + "=" + encoded, line.ending);
            return true;
        }
        // After the last entry of the section, or right after its header.
        std::size_t after = *s;
        // New keys land after the last entry, so blank lines or comments that end the section stay
        // below them.
        for (std::size_t i = *s + 1; i < lines_.size(); ++i) {
            if (lines_[i].kind == kSection)
                break;
            if (lines_[i].kind == kEntry)
                after = i;
        }
        // A last line without a terminator gets one first, or the new line would join it:
        // "[a]\nx=1" plus y=2 becomes "[a]\nx=1\ny=2\n".
        if (lines_[after].ending.empty())
            lines_[after].ending = nl;
        lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(after) + 1,
                      Line(std::string(key) + "=" + encoded, nl));
        return true;
    }

    // A new section goes at the end, preceded by one blank line unless the file already ends with
    // one.
    if (!lines_.empty()) {
        if (lines_.back().ending.empty())
            lines_.back().ending = nl;
        if (lines_.back().kind != kBlank)
            lines_.emplace_back("", nl);
    }
    lines_.emplace_back("[" + std::string(section) + "]", nl);
    lines_.emplace_back(std::string(key) + "=" + encoded, nl);
    return true;
}

std::string IniDocument::Serialize() const
{
    std::string out;
    if (bom_)
        out += kBom;
    for (const Line &l : lines_) {
        out += l.text;
        out += l.ending;
    }
    return out;
}

// ---------------------------------------------------------------------------
// Numbers

int ParseProfileInt(std::string_view text, int def)
{
    text = Trim(text);
    if (text.empty())
        return def;
    bool negative = false;
    std::size_t i = 0;
    if (text[0] == '+' || text[0] == '-') {
        negative = text[0] == '-';
        i = 1;
    }
    // Digits accumulate in 64 bits and are capped at the limit for the sign, so the next
    // multiplication cannot overflow: "-2147483649" stops at 2147483648 and gives INT_MIN,
    // "99999999999" gives INT_MAX, and "+" or "x1" gives 0.
    std::int64_t magnitude = 0;
    const std::int64_t limit = negative ? -static_cast<std::int64_t>(INT_MIN) : INT_MAX;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        magnitude = magnitude * 10 + (text[i] - '0');
        if (magnitude > limit) {
            magnitude = limit;
            // keep consuming digits; the result stays saturated
        }
    }
    return static_cast<int>(negative ? -magnitude : magnitude);
}

// ---------------------------------------------------------------------------
// Files

std::optional<std::string> ReadProfileFile(const fs::path &file)
{
    // Any status other than Ok, Missing included, becomes nullopt.
    std::string content;
    if (ReadWhole(file, content) != ReadStatus::Ok)
        return std::nullopt;
    return content;
}

void test_hooks::SetRenameFunction(RenameFunction fn) { g_rename.store(fn ? fn : &RealRename); }

// Refuses paths with no file name, such as an empty path or one ending in a separator.
bool ReplaceFileAtomically(const fs::path &file, std::string_view content)
{
    if (file.empty() || !file.has_filename())
        return false;
#ifdef _WIN32
    fs::path folder = file.parent_path();
    if (folder.empty())
        folder = ".";
    // The temporary file sits in the target's own folder, so the rename stays within one volume.
    fs::path temp = folder / (L"." + file.filename().wstring() + L".tmp");
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out)
            return false;
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
        out.flush();
        if (!out) {
            out.close();
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    // Only when a test hook is installed does the rename go through it, with narrow path strings;
    // otherwise MoveFileExW replaces the file and writes through.
    if (g_rename.load() != &RealRename) {
        if (g_rename.load()(temp.string().c_str(), file.string().c_str()) != 0) {
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
        return true;
    }
    if (!MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    }
    return true;
#else
    // Delegates to WriteFileWhole with owner-only read and write permission and the current rename
    // hook.
    platform::system::WholeFileOptions options;
    options.mode = S_IRUSR | S_IWUSR;
    options.rename = g_rename.load();
    return platform::system::WriteFileWhole(file.string(), content, options);
#endif
}

std::string ProfileReadString(std::string_view section, std::string_view key, std::string_view def,
                              const fs::path &file)
{
    std::string content;
    // Any read failure, including an oversized file, yields the default, as does a missing section
    // or key.
    if (ReadWhole(file, content) != ReadStatus::Ok)
        return std::string(def);
    auto v = IniDocument::Parse(content).Get(section, key);
    return v ? *v : std::string(def);
}

int ProfileReadInt(std::string_view section, std::string_view key, int def, const fs::path &file)
{
    std::string content;
    if (ReadWhole(file, content) != ReadStatus::Ok)
        return def;
    auto v = IniDocument::Parse(content).Get(section, key);
    // A present but blank value reaches ParseProfileInt and still yields def.
    return v ? ParseProfileInt(*v, def) : def;
}

bool ProfileWriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>> &values,
                         const fs::path &file)
{
    // Order matters: the in-process mutex, then the lock file, then the read, so the content
    // edited is the latest any writer has stored and no other writer can replace it before the
    // rename.
    std::lock_guard<std::mutex> lock(WriteMutex());
    if (file.empty() || !file.has_filename())
        return false;
    FileWriteLock fileLock(file);
    if (!fileLock.Held())
        return false;  // another writer could undo this change
    std::string content;
    switch (ReadWhole(file, content)) {
    case ReadStatus::Ok:
    // A missing file parses as an empty document, so the write creates it.
    case ReadStatus::Missing:
        break;
    case ReadStatus::Failed:
        return false;  // never replace a file we could not read
    }
    IniDocument doc = IniDocument::Parse(content);
    for (const auto &[key, value] : values) {
        // A refused name aborts before anything is written, so keys set earlier in the loop are
        // dropped too.
        if (!doc.Set(section, key, value))
            return false;
    }
    return ReplaceFileAtomically(file, doc.Serialize());
}

// Wraps the single pair for ProfileWriteStrings, so it takes the same locks and does the same
// replacement.
bool ProfileWriteString(std::string_view section, std::string_view key, std::string_view value, const fs::path &file)
{
    return ProfileWriteStrings(section, {{std::string(key), std::string(value)}}, file);
}

}  // namespace platform::profile
