// Settings files (Profile.ini): the parser, reads of sections and keys, a
// value set and read back after writing, integer values, and the file reader.
//
// Input: the file's bytes; after a 0x01 byte (when present) the section, key
// and value to set, separated by 0x02.
#include <cstring>
#include <string>

#include "fuzz_common.h"
#include "fuzz_input.h"
#include "platform/profile/private_profile.h"

using namespace platform::profile;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const uint8_t *mark = static_cast<const uint8_t *>(memchr(data, 0x01, size));
    size_t file_size = mark ? static_cast<size_t>(mark - data) : size;
    std::string_view bytes(reinterpret_cast<const char *>(data), file_size);
    std::string section = "Settings", key = "OutputFolder", value = "/home/user/out put";
    if (mark) {
        fuzz::Input in(mark + 1, size - file_size - 1);
        section = in.text(0x02, 256);
        key = in.text(0x02, 256);
        value = in.rest();
    }

    IniDocument doc = IniDocument::Parse(bytes);
    // An unchanged document is written back byte for byte.
    FUZZ_CHECK(doc.Serialize() == bytes, "an unchanged settings file serialises to its own bytes");
    std::optional<std::string> before = doc.Get(section, key);
    ParseProfileInt(before ? *before : std::string(bytes), 7);

    if (doc.Set(section, key, value)) {
        std::string written = doc.Serialize();
        IniDocument again = IniDocument::Parse(written);
        std::optional<std::string> got = again.Get(section, key);
        std::string expected = value;
        for (char &c : expected)
            if (c == '\r' || c == '\n' || c == '\0')
                c = ' ';
        FUZZ_CHECK(got && *got == expected, "a value set reads back as written");
    }

    // The file layer over the same bytes.
    std::string path = fuzz::write_scratch("Profile.ini", bytes.data(), bytes.size());
    if (bytes.size() <= kMaxProfileBytes) {
        std::optional<std::string> file = ReadProfileFile(path);
        FUZZ_CHECK(file && *file == bytes, "the settings file reads whole");
        std::string read = ProfileReadString(section, key, "default", path);
        FUZZ_CHECK(read == (before ? *before : std::string("default")), "a file read gives what the parsed file holds");
    }
    ProfileReadInt(section, key, -3, path);
    return 0;
}
