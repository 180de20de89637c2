// Installed fonts by face name: fontconfig on Linux; the Windows branch is
// not written yet and answers "no font".

#include "platform/fonts/host_fonts.h"

#include "platform/system/ascii_case.h"

#include <stdio.h>
#include <string.h>

#include <new>
#include <string>
#include <vector>

#if !defined(_WIN32)
#  include <dlfcn.h>
#  include <errno.h>
#  include <fontconfig/fontconfig.h>
#  include <iconv.h>
#endif

namespace {

struct TableEntry {
    uint32_t tag;  // as read from the directory (big-endian letters in one value)
    uint32_t offset;  // into the font data
    uint32_t length;
};

uint32_t be32(const unsigned char *p)
{
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
        (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

uint16_t be16(const unsigned char *p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }

void put32(unsigned char *p, uint32_t v)
{
    p[0] = static_cast<unsigned char>(v >> 24);
    p[1] = static_cast<unsigned char>(v >> 16);
    p[2] = static_cast<unsigned char>(v >> 8);
    p[3] = static_cast<unsigned char>(v);
}

void put16(unsigned char *p, uint16_t v)
{
    p[0] = static_cast<unsigned char>(v >> 8);
    p[1] = static_cast<unsigned char>(v);
}

const uint32_t kTagTtcf = 0x74746366;  // 'ttcf'

bool sfnt_version_ok(uint32_t v)
{
    return v == 0x00010000u || v == 0x4F54544Fu /* OTTO */ || v == 0x74727565u /* true */;
}

// Reads the directory of the sfnt font at base; tables that do not lie
// within the data are left out.  False when the header itself is unusable.
bool read_directory(const std::vector<unsigned char> &data, size_t base, std::vector<TableEntry> &tables,
                    uint32_t *version)
{
    if (base > data.size() || data.size() - base < 12)
        return false;
    const unsigned char *p = data.data() + base;
    *version = be32(p);
    if (!sfnt_version_ok(*version))
        return false;
    size_t count = be16(p + 4);
    if (count == 0 || (data.size() - base - 12) / 16 < count)
        return false;
    tables.clear();
    for (size_t i = 0; i < count; ++i) {
        const unsigned char *e = p + 12 + 16 * i;
        TableEntry t {be32(e), be32(e + 8), be32(e + 12)};
        uint64_t end = static_cast<uint64_t>(t.offset) + t.length;
        if (end > data.size())
            continue;
        tables.push_back(t);
    }
    return true;
}

// Copies the face's tables into a standalone sfnt file (collections).
bool build_standalone(const std::vector<unsigned char> &file, size_t base, std::vector<unsigned char> &out,
                      std::vector<TableEntry> &tables)
{
    uint32_t version = 0;
    std::vector<TableEntry> source;
    if (!read_directory(file, base, source, &version))
        return false;
    size_t count = source.size();
    if (count == 0 || count > 0xFFFF)
        return false;
    uint64_t total = 12 + 16 * static_cast<uint64_t>(count);
    for (const TableEntry &t : source)
        total += (static_cast<uint64_t>(t.length) + 3) & ~static_cast<uint64_t>(3);
    if (total > HOSTFONT_MAX_FILE_SIZE)
        return false;
    out.assign(static_cast<size_t>(total), 0);
    unsigned char *p = out.data();
    put32(p, version);
    put16(p + 4, static_cast<uint16_t>(count));
    uint16_t e = 0;
    while ((2u << e) <= count)
        ++e;
    put16(p + 6, static_cast<uint16_t>(16u << e));
    put16(p + 8, e);
    put16(p + 10, static_cast<uint16_t>(count * 16 - (16u << e)));
    // Checksums are kept as the collection states them.
    const unsigned char *dir = file.data() + base + 12;
    size_t at = 12 + 16 * count;
    tables.clear();
    for (size_t i = 0, k = 0; i < be16(file.data() + base + 4) && k < count; ++i) {
        const unsigned char *d = dir + 16 * i;
        TableEntry t {be32(d), be32(d + 8), be32(d + 12)};
        if (static_cast<uint64_t>(t.offset) + t.length > file.size())
            continue;
        unsigned char *entry = p + 12 + 16 * k;
        put32(entry, t.tag);
        put32(entry + 4, be32(d + 4));
        put32(entry + 8, static_cast<uint32_t>(at));
        put32(entry + 12, t.length);
        memcpy(p + at, file.data() + t.offset, t.length);
        tables.push_back({t.tag, static_cast<uint32_t>(at), t.length});
        at += (static_cast<size_t>(t.length) + 3) & ~static_cast<size_t>(3);
        ++k;
    }
    return true;
}

bool read_whole_file(const char *path, std::vector<unsigned char> &data)
{
    FILE *f = fopen(path, "rb");
    if (!f)
        return false;
    bool ok = false;
    if (fseek(f, 0, SEEK_END) == 0) {
        long size = ftell(f);
        if (size > 0 && static_cast<unsigned long>(size) <= HOSTFONT_MAX_FILE_SIZE && fseek(f, 0, SEEK_SET) == 0) {
            try {
                data.resize(static_cast<size_t>(size));
                ok = fread(data.data(), 1, data.size(), f) == data.size();
            } catch (const std::bad_alloc &) {
                ok = false;
            }
        }
    }
    fclose(f);
    return ok;
}

bool equal_ignoring_case(const char *a, const char *b)
{
    return a && b && platform::system::EqualIgnoringAsciiCase(a, b);
}

}  // namespace

struct hostfont {
    std::vector<unsigned char> data;  // the complete font file (one face)
    std::vector<TableEntry> tables;
    std::string file;
    std::string family;
    int face_index = 0;
    int charset = 0;
};

namespace {

const TableEntry *find_table(const hostfont *font, uint32_t tag)
{
    for (const TableEntry &t : font->tables)
        if (t.tag == tag)
            return &t;
    return nullptr;
}

// The CJK character sets a face serves, as bits of the four sets.
enum : unsigned {
    kCjkJapanese = 1,  // 128
    kCjkKorean = 2,  // 129
    kCjkSimplified = 4,  // 134
    kCjkTraditional = 8  // 136
};

int charset_of_bit(unsigned bit)
{
    switch (bit) {
    case kCjkJapanese:
        return HOSTFONT_CHARSET_SHIFTJIS;
    case kCjkKorean:
        return HOSTFONT_CHARSET_HANGUL;
    case kCjkSimplified:
        return HOSTFONT_CHARSET_GB2312;
    case kCjkTraditional:
        return HOSTFONT_CHARSET_CHINESEBIG5;
    default:
        return HOSTFONT_CHARSET_ANSI;
    }
}

// The names of the face (family, typographic family, full name, PostScript
// name) as plain
// ASCII text: UTF-16 names keep their ASCII characters, others become '?'.
std::vector<std::string> names_in(const std::vector<unsigned char> &data, const std::vector<TableEntry> &tables)
{
    std::vector<std::string> names;
    const TableEntry *t = nullptr;
    for (const TableEntry &e : tables)
        if (e.tag == 0x6E616D65u /* name */) {
            t = &e;
            break;
        }
    if (!t || t->length < 6)
        return names;
    const unsigned char *p = data.data() + t->offset;
    size_t count = be16(p + 2), strings = be16(p + 4);
    for (size_t i = 0; i < count && 6 + 12 * (i + 1) <= t->length; ++i) {
        const unsigned char *r = p + 6 + 12 * i;
        uint16_t platform = be16(r), id = be16(r + 6), length = be16(r + 8), offset = be16(r + 10);
        if (id != 1 && id != 4 && id != 6 && id != 16)
            continue;
        if (strings + offset + static_cast<size_t>(length) > t->length)
            continue;
        const unsigned char *text = p + strings + offset;
        std::string name;
        if (platform == 0 || platform == 3) {
            for (size_t k = 0; k + 1 < length; k += 2) {
                uint16_t u = be16(text + k);
                name += u < 128 ? static_cast<char>(u) : '?';
            }
        } else if (platform == 1) {
            for (size_t k = 0; k < length; ++k)
                name += text[k] < 128 ? static_cast<char>(text[k]) : '?';
        } else {
            continue;
        }
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> face_names(const hostfont *font) { return names_in(font->data, font->tables); }

// The region a name's words give ("Noto Sans CJK SC", "Source Han Serif
// KR", "Foo-JP"): a CJK set bit, or 0.
unsigned region_of_name(const std::string &name)
{
    static const struct {
        const char *word;
        unsigned set;
    } words[] = {
        {"JP", kCjkJapanese},    {"JA", kCjkJapanese},    {"Japanese", kCjkJapanese}, {"KR", kCjkKorean},
        {"KO", kCjkKorean},      {"Korean", kCjkKorean},  {"SC", kCjkSimplified},     {"CN", kCjkSimplified},
        {"GB", kCjkSimplified},  {"SG", kCjkSimplified},  {"TC", kCjkTraditional},    {"TW", kCjkTraditional},
        {"HK", kCjkTraditional}, {"MO", kCjkTraditional},
    };
    size_t i = 0;
    while (i < name.size()) {
        while (i < name.size() && (name[i] == ' ' || name[i] == '-' || name[i] == '_'))
            ++i;
        size_t j = i;
        while (j < name.size() && name[j] != ' ' && name[j] != '-' && name[j] != '_')
            ++j;
        std::string word = name.substr(i, j - i);
        for (const auto &w : words)
            if (word == w.word)
                return w.set;
        i = j;
    }
    return 0;
}

// The script of the face's Macintosh character map (platform 1), when it
// names a CJK one: the script the font was made for.
unsigned mac_script_of(const hostfont *font)
{
    const TableEntry *t = find_table(font, 0x636D6170u /* cmap */);
    if (!t || t->length < 4)
        return 0;
    const unsigned char *p = font->data.data() + t->offset;
    size_t count = be16(p + 2);
    for (size_t i = 0; i < count && 4 + 8 * (i + 1) <= t->length; ++i) {
        const unsigned char *r = p + 4 + 8 * i;
        if (be16(r) != 1)
            continue;
        switch (be16(r + 2)) {
        case 1:
            return kCjkJapanese;
        case 2:
            return kCjkTraditional;
        case 3:
            return kCjkKorean;
        case 25:
            return kCjkSimplified;
        default:
            break;
        }
    }
    return 0;
}

// The sets the OS/2 code-page ranges list.
unsigned code_page_sets(const hostfont *font, uint32_t *range_out)
{
    *range_out = 0;
    const TableEntry *os2 = find_table(font, 0x4F532F32u /* OS/2 */);
    if (!os2 || os2->length < 86)
        return 0;
    const unsigned char *p = font->data.data() + os2->offset;
    if (be16(p) == 0)
        return 0;  // version 0 has no code-page ranges
    uint32_t range = be32(p + 78);
    *range_out = range;
    unsigned sets = 0;
    if (range & (1u << 17))
        sets |= kCjkJapanese;
    if (range & (1u << 18))
        sets |= kCjkSimplified;
    if (range & ((1u << 19) | (1u << 21)))
        sets |= kCjkKorean;
    if (range & (1u << 20))
        sets |= kCjkTraditional;
    return sets;
}

}  // namespace

int hostfont_choose_charset(unsigned code_page_sets, unsigned language_sets, unsigned name_region, unsigned mac_script,
                            int symbol_only)
{
    unsigned served = code_page_sets | language_sets;
    if (served) {
        // The script the face is made for: the region its name gives, the
        // one language it covers, the script of its Macintosh map.
        if (name_region & served)
            return charset_of_bit(name_region & served);
        for (unsigned bit : {kCjkJapanese, kCjkKorean, kCjkSimplified, kCjkTraditional})
            if (language_sets == bit)
                return charset_of_bit(bit);
        if (mac_script & served)
            return charset_of_bit(mac_script & served);
        // Then the sets in a fixed order.  A font's standard set often holds
        // the characters another set needs (GB 2312 and KS X 1001 hold the
        // kana, so Chinese and Korean fonts list JIS), so the set that says
        // most about the face comes first.
        for (unsigned bit : {kCjkSimplified, kCjkTraditional, kCjkKorean, kCjkJapanese})
            if (served & bit)
                return charset_of_bit(bit);
    }
    return symbol_only ? HOSTFONT_CHARSET_SYMBOL : HOSTFONT_CHARSET_ANSI;
}

namespace {

// The character set of a face; language_sets are the CJK languages the font
// system says it covers (0 when unknown), family an extra name to read the
// region from.
int charset_of(const hostfont *font, unsigned language_sets, const std::string &family)
{
    uint32_t range = 0;
    unsigned sets = code_page_sets(font, &range);
    unsigned region = region_of_name(family);
    if (!region)
        for (const std::string &name : face_names(font))
            if ((region = region_of_name(name)) != 0)
                break;
    bool symbol_only = (range & (1u << 31)) && !(range & 1u);
    return hostfont_choose_charset(sets, language_sets, region, mac_script_of(font), symbol_only);
}

// Loads face `index` of the file's bytes; null when it is not a usable sfnt
// font.
hostfont *load_face_from(std::vector<unsigned char> &file, const char *path, int index, bool keep_file)
{
    if (file.size() < 12)
        return nullptr;
    hostfont *font = new (std::nothrow) hostfont;
    if (!font)
        return nullptr;
    bool ok = false;
    try {
        int face = index & 0xFFFF;  // the high half names an instance of a variable font
        if (be32(file.data()) == kTagTtcf) {
            if (file.size() >= 16) {
                uint32_t faces = be32(file.data() + 8);
                if (static_cast<uint32_t>(face) < faces && (file.size() - 12) / 4 > static_cast<size_t>(face)) {
                    uint32_t base = be32(file.data() + 12 + 4 * static_cast<size_t>(face));
                    ok = build_standalone(file, base, font->data, font->tables);
                }
            }
        } else if (face == 0) {
            uint32_t version = 0;
            ok = read_directory(file, 0, font->tables, &version);
            if (ok) {
                if (keep_file)
                    font->data.swap(file);
                else
                    font->data = file;
            }
        }
        if (ok) {
            font->file = path;
            font->face_index = face;
            font->charset = charset_of(font, 0, std::string());
        }
    } catch (const std::bad_alloc &) {
        ok = false;
    }
    if (!ok) {
        delete font;
        return nullptr;
    }
    return font;
}

hostfont *load_face(const char *path, int index)
{
    std::vector<unsigned char> file;
    if (!read_whole_file(path, file))
        return nullptr;
    return load_face_from(file, path, index, true);
}

// The number of faces of a collection's bytes (0 for another file); at most
// as many as its header has room for.
uint32_t collection_faces(const std::vector<unsigned char> &file)
{
    if (file.size() < 16 || be32(file.data()) != kTagTtcf)
        return 0;
    uint32_t faces = be32(file.data() + 8);
    size_t room = (file.size() - 12) / 4;
    return faces < room ? faces : static_cast<uint32_t>(room);
}

#if !defined(_WIN32)

// fontconfig's functions, taken from the library the first time a font is
// looked up by name: a program that never does so does not load fontconfig
// (and FreeType, expat and the rest that it loads) at start-up.
#  define HOSTFONT_FC_CALLS(X)                                                                                         \
    X(FcConfigGetCurrent)                                                                                              \
    X(FcConfigSubstitute)                                                                                              \
    X(FcDefaultSubstitute)                                                                                             \
    X(FcFontSetDestroy)                                                                                                \
    X(FcFontSort)                                                                                                      \
    X(FcLangSetHasLang)                                                                                                \
    X(FcPatternAddBool)                                                                                                \
    X(FcPatternAddInteger)                                                                                             \
    X(FcPatternAddString)                                                                                              \
    X(FcPatternCreate)                                                                                                 \
    X(FcPatternDestroy)                                                                                                \
    X(FcPatternGetInteger)                                                                                             \
    X(FcPatternGetLangSet)                                                                                             \
    X(FcPatternGetString)

struct FcCalls {
#  define HOSTFONT_FC_POINTER(name) decltype(&::name) name = nullptr;
    HOSTFONT_FC_CALLS(HOSTFONT_FC_POINTER)
#  undef HOSTFONT_FC_POINTER
};

const FcCalls *load_fc_calls()
{
    static FcCalls calls;
    static const char *const names[] = {"libfontconfig.so.1", "libfontconfig.so", nullptr};
    void *library = nullptr;
    for (const char *const *name = names; *name && !library; ++name)
        library = dlopen(*name, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    bool complete = true;
#  define HOSTFONT_FC_BIND(name)                                                                                       \
    calls.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name));                                           \
    complete = complete && calls.name != nullptr;
    HOSTFONT_FC_CALLS(HOSTFONT_FC_BIND)
#  undef HOSTFONT_FC_BIND
    return complete ? &calls : nullptr;
}

// Null when fontconfig cannot be loaded: no installed font is found then.
const FcCalls *fc_library()
{
    static const FcCalls *calls = load_fc_calls();
    return calls;
}

// Only after fc_library() answered.
const FcCalls &fc() { return *fc_library(); }

bool any_value_matches(FcPattern *pattern, const char *object, const char *name)
{
    FcChar8 *value = nullptr;
    for (int i = 0; fc().FcPatternGetString(pattern, object, i, &value) == FcResultMatch; ++i)
        if (equal_ignoring_case(reinterpret_cast<const char *>(value), name))
            return true;
    return false;
}

bool is_sfnt_format(FcPattern *pattern)
{
    FcChar8 *format = nullptr;
    if (fc().FcPatternGetString(pattern, FC_FONTFORMAT, 0, &format) != FcResultMatch)
        return true;  // unknown: the file's own header decides
    const char *f = reinterpret_cast<const char *>(format);
    return strcmp(f, "TrueType") == 0 || strcmp(f, "CFF") == 0;
}

// The CJK languages whose orthographies fontconfig finds in the font.
unsigned cjk_languages(FcPattern *pattern)
{
    FcLangSet *langs = nullptr;
    if (fc().FcPatternGetLangSet(pattern, FC_LANG, 0, &langs) != FcResultMatch || !langs)
        return 0;
    static const struct {
        const char *lang;
        unsigned set;
    } table[] = {{"ja", kCjkJapanese},      {"ko", kCjkKorean},         {"zh-cn", kCjkSimplified},
                 {"zh-sg", kCjkSimplified}, {"zh-tw", kCjkTraditional}, {"zh-hk", kCjkTraditional},
                 {"zh-mo", kCjkTraditional}};
    unsigned sets = 0;
    for (const auto &t : table)
        if (fc().FcLangSetHasLang(langs, reinterpret_cast<const FcChar8 *>(t.lang)) == FcLangEqual)
            sets |= t.set;
    return sets;
}

hostfont *open_with_fontconfig(const char *face_name, int flags)
{
    if (!fc_library())
        return nullptr;
    FcConfig *config = fc().FcConfigGetCurrent();  // initialises the library on first use
    if (!config)
        return nullptr;
    FcPattern *pattern = fc().FcPatternCreate();
    if (!pattern)
        return nullptr;
    fc().FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(face_name));
    if (flags & HOSTFONT_BOLD)
        fc().FcPatternAddInteger(pattern, FC_WEIGHT, FC_WEIGHT_BOLD);
    if (flags & HOSTFONT_ITALIC)
        fc().FcPatternAddInteger(pattern, FC_SLANT, FC_SLANT_ITALIC);
    fc().FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
    fc().FcConfigSubstitute(config, pattern, FcMatchPattern);
    fc().FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcFontSet *set = fc().FcFontSort(config, pattern, FcFalse, nullptr, &result);
    hostfont *font = nullptr;
    if (set) {
        for (int i = 0; i < set->nfont && !font; ++i) {
            FcPattern *candidate = set->fonts[i];
            if (!is_sfnt_format(candidate))
                continue;
            if ((flags & HOSTFONT_EXACT) && !any_value_matches(candidate, FC_FAMILY, face_name) &&
                !any_value_matches(candidate, FC_FULLNAME, face_name) &&
                !any_value_matches(candidate, FC_POSTSCRIPT_NAME, face_name))
                continue;
            FcChar8 *file = nullptr;
            int index = 0;
            if (fc().FcPatternGetString(candidate, FC_FILE, 0, &file) != FcResultMatch)
                continue;
            if (fc().FcPatternGetInteger(candidate, FC_INDEX, 0, &index) != FcResultMatch)
                index = 0;
            font = load_face(reinterpret_cast<const char *>(file), index);
            if (font) {
                FcChar8 *family = nullptr;
                if (fc().FcPatternGetString(candidate, FC_FAMILY, 0, &family) == FcResultMatch)
                    font->family = reinterpret_cast<const char *>(family);
                font->charset = charset_of(font, cjk_languages(candidate), font->family);
            }
        }
        fc().FcFontSetDestroy(set);
    }
    fc().FcPatternDestroy(pattern);
    return font;
}

#endif

}  // namespace

extern "C" {

hostfont *hostfont_open(const char *face_name, int flags)
{
    if (!face_name || !*face_name)
        return nullptr;
#if defined(_WIN32)
    // The Windows branch would select the font through GDI (CreateFontIndirect,
    // SelectObject) and read it with GetFontData; not written yet.
    (void)flags;
    return nullptr;
#else
    return open_with_fontconfig(face_name, flags);
#endif
}

hostfont *hostfont_open_file(const char *path, int index)
{
    if (!path || index < 0)
        return nullptr;
    return load_face(path, index);
}

hostfont *hostfont_open_file_named(const char *path, const char *name, int *faces)
{
    if (faces)
        *faces = 0;
    if (!path)
        return nullptr;
    std::vector<unsigned char> file;
    try {
        if (!read_whole_file(path, file))
            return nullptr;
        uint32_t count = collection_faces(file);
        if (faces)
            *faces = static_cast<int>(count > 0x7FFF ? 0x7FFF : count);
        if (count == 0)
            return load_face_from(file, path, 0, true);
        // The names are read in place; only the face taken is copied out.
        // Collections hold a few faces: a header that claims thousands is
        // searched no further than its first 1024.
        int chosen = -1, first = -1;
        std::vector<TableEntry> tables;
        for (uint32_t i = 0; i < count && i < 1024; ++i) {
            uint32_t version = 0;
            uint32_t base = be32(file.data() + 12 + 4 * static_cast<size_t>(i));
            if (!read_directory(file, base, tables, &version) || tables.empty())
                continue;
            if (first < 0)
                first = static_cast<int>(i);
            if (name && *name) {
                for (const std::string &n : names_in(file, tables))
                    if (equal_ignoring_case(n.c_str(), name)) {
                        chosen = static_cast<int>(i);
                        break;
                    }
            }
            if (chosen >= 0)
                break;
        }
        if (chosen < 0)
            chosen = first;
        hostfont *font = chosen < 0 ? nullptr : load_face_from(file, path, chosen, false);
        if (!font && first >= 0 && first != chosen)
            font = load_face_from(file, path, first, false);
        return font;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

int hostfont_has_name(const hostfont *font, const char *name)
{
    if (!font || !name)
        return 0;
    for (const std::string &n : face_names(font))
        if (equal_ignoring_case(n.c_str(), name))
            return 1;
    return 0;
}

void hostfont_close(hostfont *font) { delete font; }

uint32_t hostfont_get_data(hostfont *font, uint32_t table, uint32_t offset, void *buffer, uint32_t size)
{
    if (!font)
        return HOSTFONT_ERROR;
    uint32_t start = 0, length = 0;
    if (table == 0) {
        length = static_cast<uint32_t>(font->data.size());
    } else {
        // The tag comes packed with its first letter in the low byte.
        uint32_t tag = ((table & 0xFFu) << 24) | ((table & 0xFF00u) << 8) | ((table >> 8) & 0xFF00u) | (table >> 24);
        const TableEntry *t = find_table(font, tag);
        if (!t)
            return HOSTFONT_ERROR;
        start = t->offset;
        length = t->length;
    }
    if (offset > length)
        return HOSTFONT_ERROR;
    uint32_t available = length - offset;
    if (!buffer || size == 0)
        return available;
    uint32_t count = size < available ? size : available;
    memcpy(buffer, font->data.data() + start + offset, count);
    return count;
}

int hostfont_charset(const hostfont *font) { return font ? font->charset : 0; }

size_t hostfont_decode_text(int charset, const char *bytes, size_t length, uint16_t *out, size_t capacity)
{
    const char *code_page = nullptr;
    switch (charset) {
    case HOSTFONT_CHARSET_SHIFTJIS:
        code_page = "CP932";
        break;
    case HOSTFONT_CHARSET_HANGUL:
        code_page = "CP949";
        break;
    case HOSTFONT_CHARSET_GB2312:
        code_page = "CP936";
        break;
    case HOSTFONT_CHARSET_CHINESEBIG5:
        code_page = "CP950";
        break;
    default:
        return 0;
    }
    if (!bytes)
        return 0;
#if defined(_WIN32)
    // The Windows branch would convert with MultiByteToWideChar; not written yet.
    (void)code_page;
    (void)length;
    (void)out;
    (void)capacity;
    return 0;
#else
    iconv_t cd = iconv_open("UTF-16BE", code_page);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return 0;
    size_t units = 0;
    char *in = const_cast<char *>(bytes);
    size_t in_left = length;
    while (in_left > 0) {
        unsigned char buffer[64];
        char *to = reinterpret_cast<char *>(buffer);
        size_t to_left = sizeof buffer;
        size_t r = iconv(cd, &in, &in_left, &to, &to_left);
        size_t produced = (sizeof buffer - to_left) / 2;
        for (size_t i = 0; i < produced; ++i, ++units)
            if (units < capacity && out)
                out[units] = static_cast<uint16_t>(buffer[2 * i] << 8 | buffer[2 * i + 1]);
        if (r == static_cast<size_t>(-1)) {
            if (errno == E2BIG)
                continue;
            // An undefined or cut sequence: its first byte is skipped.
            ++in;
            --in_left;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
        }
    }
    iconv_close(cd);
    return units;
#endif
}

const char *hostfont_file(const hostfont *font) { return font ? font->file.c_str() : nullptr; }

int hostfont_face_index(const hostfont *font) { return font ? font->face_index : 0; }

const char *hostfont_family(const hostfont *font) { return font ? font->family.c_str() : nullptr; }

}  // extern "C"
