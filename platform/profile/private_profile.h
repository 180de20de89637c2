// The private-profile (INI) settings file layer.
//
// Reads and writes "Profile.ini"-style files with the behaviour Windows gives
// its private-profile functions, so that a settings file written on either
// system reads the same on the other:
//
//  * "[section]" lines open a section; "key=value" lines hold the entries.
//  * Section and key names match without regard to ASCII case.
//  * Blanks (spaces and tabs) around names and values are dropped.
//  * A value enclosed in one pair of matching quotes (" or ') loses them.
//  * Lines whose first non-blank character is ';' are comments.
//  * Lines end with LF or CRLF; a UTF-8 byte-order mark at the start is skipped.
//  * Only the first section of a given name is searched, and the first entry
//    of a given key in it wins (later duplicates are never seen).
//  * A line inside a section without '=' is an entry with an empty value.
//  * A missing file, section or key gives the caller's default.
//
// Integers are read as an optional sign followed by leading decimal digits:
// "12abc" is 12, "abc" is 0, "-5" is -5. An empty or missing value gives the
// default. Values beyond the int range saturate at INT_MIN / INT_MAX.
//
// Writing creates the file when missing (its folder must exist), appends a
// missing section at the end, adds a missing key after the last entry of its
// section, and replaces an existing key's value in place. Comments, unknown
// keys, their order and each line's own line ending are kept byte for byte.
// The new content goes to a temporary file in the same folder, which is
// flushed to disk and renamed over the old file, so a failure at any point
// leaves the previous file whole. The file gets mode 0600 (owner only).
// Each read-modify-write holds an exclusive lock on ".<name>.lock" beside the
// file, so writers in several processes never lose each other's keys; a
// write that cannot get the lock (within ten seconds) fails and changes
// nothing.
//
// Values never break the line structure: CR, LF and NUL in a value are each
// replaced by a blank. A value with leading or trailing blanks, or one that
// itself begins and ends with the same quote character, is written inside
// double quotes so that it reads back exactly as written.
//
// Files larger than kMaxProfileBytes are treated as unreadable: reads give
// the defaults and writes are refused, so an oversized or hostile file can
// neither exhaust memory nor be silently replaced.
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace platform::profile {

inline constexpr std::size_t kMaxProfileBytes = 1u << 20;

// One parsed settings file. Keeps every line as it came, so that writing back
// changes only the lines a caller asked to change.
class IniDocument {
public:
    IniDocument() = default;

    // Parses file content; never fails (unparseable lines are kept untouched).
    static IniDocument Parse(std::string_view bytes);

    // The value of `key` in the first section named `section`, after trimming
    // and quote removal; nullopt when the section or key is missing.
    std::optional<std::string> Get(std::string_view section, std::string_view key) const;

    // Sets `key` in `section`, adding the section or key when missing.
    // False (and nothing changed) for a name that cannot be written: an empty
    // key, names with line breaks or NUL, a section name with ']', a key name
    // with '=' or starting with ';' or '[', or names with surrounding blanks.
    bool Set(std::string_view section, std::string_view key, std::string_view value);

    // The file content, ready to be written.
    std::string Serialize() const;

    // The value text that Set writes for `value` (line breaks replaced, quotes
    // added where needed).
    static std::string EncodeValue(std::string_view value);

private:
    struct Line {
        Line(std::string t, std::string e);
        std::string text;  // the line without its terminator
        std::string ending;  // "\n", "\r\n" or "" for a last line without one
        // What the line is, worked out once: 0 blank, 1 comment, 2 section
        // header, 3 entry, 4 anything else; the name and value as offsets into
        // `text` (value before quote removal).
        int kind = 4;
        std::size_t nameAt = 0, nameLen = 0, valueAt = 0, valueLen = 0;
        std::string_view Name() const { return std::string_view(text).substr(nameAt, nameLen); }
        std::string_view Value() const { return std::string_view(text).substr(valueAt, valueLen); }
    };

    std::optional<std::size_t> FindSection(std::string_view section) const;
    std::optional<std::size_t> FindKey(std::size_t sectionLine, std::string_view key) const;
    std::string NewLineEnding() const;

    bool bom_ = false;
    std::vector<Line> lines_;
};

// Parses an integer the way the profile reader does: optional sign, then
// leading decimal digits; `def` for empty text, 0 when no digit follows.
int ParseProfileInt(std::string_view text, int def);

// Reads the value of `key` in `section` of `file`; `def` when missing or the
// file cannot be read.
std::string ProfileReadString(std::string_view section, std::string_view key, std::string_view def,
                              const std::filesystem::path &file);

// Reads an integer value (see ParseProfileInt); `def` when missing or empty.
int ProfileReadInt(std::string_view section, std::string_view key, int def, const std::filesystem::path &file);

// Writes one value. True when the file on disk now holds it.
bool ProfileWriteString(std::string_view section, std::string_view key, std::string_view value,
                        const std::filesystem::path &file);

// Writes several values of one section with a single replacement of the file.
bool ProfileWriteStrings(std::string_view section, const std::vector<std::pair<std::string, std::string>> &values,
                         const std::filesystem::path &file);

// Reads a whole file (nullopt when missing, not a regular file, unreadable or
// larger than kMaxProfileBytes).
std::optional<std::string> ReadProfileFile(const std::filesystem::path &file);

// Replaces `file` with `content` atomically (temporary file, flush, rename),
// leaving mode 0600. False on any failure, with the old file untouched.
bool ReplaceFileAtomically(const std::filesystem::path &file, std::string_view content);

namespace test_hooks {
// Replaces the rename step of ReplaceFileAtomically (null restores the real
// one), so tests can simulate a crash between writing and renaming.
using RenameFunction = int (*)(const char *from, const char *to);
void SetRenameFunction(RenameFunction fn);
}  // namespace test_hooks

}  // namespace platform::profile
