// Subsets of CFF font programs as CID-keyed programs whose CIDs are the
// glyph indexes (pdfw_cff.h).
//
// The program is read through checked INDEX and DICT readers: an INDEX is
// accepted only when its offsets rise and end within the table, a DICT only
// when every operand and operator decodes within its bytes, and every offset
// a DICT gives is checked before it is followed.  The subset is written in
// one order (header, Name, Top DICT, String, Global Subr INDEX, charset,
// FDSelect, CharStrings, FDArray, then each Private DICT and its local
// subroutines); the offsets of the Top and Font DICTs are written in their
// five-byte form, so that the DICTs have their final length before the
// offsets are known.

#include "pdfw_cff.h"

#include <stdint.h>

#include <algorithm>
#include <vector>

namespace {

uint32_t be16(const unsigned char *p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }

void append16(std::string &s, uint32_t v)
{
    s.push_back(static_cast<char>(v >> 8 & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}

// An INDEX of the program: count items, item i from offset(i) to
// offset(i + 1); end is the first byte after it.
struct Index {
    const unsigned char *data = nullptr;
    size_t start = 0, end = 0, base = 0;
    unsigned count = 0, off_size = 0;

    size_t offset(unsigned i) const
    {
        size_t v = 0;
        const unsigned char *p = data + start + 3 + static_cast<size_t>(i) * off_size;
        for (unsigned k = 0; k < off_size; ++k)
            v = v << 8 | p[k];
        return base + v;
    }
    std::string item(unsigned i) const
    {
        const size_t a = offset(i), b = offset(i + 1);
        return std::string(reinterpret_cast<const char *>(data + a), b - a);
    }
    std::string whole() const { return std::string(reinterpret_cast<const char *>(data + start), end - start); }
};

bool read_index(const unsigned char *d, size_t size, size_t at, Index &ix)
{
    if (at > size || size - at < 2)
        return false;
    ix.data = d;
    ix.start = at;
    ix.count = be16(d + at);
    if (ix.count == 0) {
        ix.end = at + 2;
        ix.off_size = 0;
        ix.base = at + 2;
        return true;
    }
    if (size - at < 3)
        return false;
    ix.off_size = d[at + 2];
    if (ix.off_size < 1 || ix.off_size > 4 || (size - at - 3) / ix.off_size < ix.count + static_cast<size_t>(1))
        return false;
    ix.base = at + 3 + (ix.count + static_cast<size_t>(1)) * ix.off_size - 1;
    // The offsets start at 1 and rise; the last ends within the data.
    ix.end = ix.base;
    size_t previous = 0;
    for (unsigned i = 0; i <= ix.count; ++i) {
        size_t v = 0;
        const unsigned char *p = d + at + 3 + static_cast<size_t>(i) * ix.off_size;
        for (unsigned k = 0; k < ix.off_size; ++k)
            v = v << 8 | p[k];
        if ((i == 0 && v != 1) || v < previous || v > size - ix.base)
            return false;
        previous = v;
    }
    ix.end = ix.base + previous;
    return true;
}

// One entry of a DICT: its operator (12 x as 1200 + x), its bytes, and its
// operands when they are integers.
struct DictEntry {
    unsigned op = 0;
    size_t begin = 0, end = 0;
    std::vector<long> ints;
    bool real = false;
};

bool read_dict(const unsigned char *d, size_t begin, size_t end, std::vector<DictEntry> &entries)
{
    DictEntry e;
    e.begin = begin;
    size_t at = begin;
    while (at < end) {
        const unsigned b = d[at];
        if (b <= 21) {
            e.op = b;
            ++at;
            if (b == 12) {
                if (at >= end)
                    return false;
                e.op = 1200 + d[at++];
            }
            e.end = at;
            entries.push_back(e);
            e = DictEntry();
            e.begin = at;
            continue;
        }
        if (e.ints.size() >= 48)
            return false;
        if (b == 28) {
            if (end - at < 3)
                return false;
            e.ints.push_back(static_cast<int16_t>(be16(d + at + 1)));
            at += 3;
        } else if (b == 29) {
            if (end - at < 5)
                return false;
            e.ints.push_back(static_cast<int32_t>(be16(d + at + 1) << 16 | be16(d + at + 3)));
            at += 5;
        } else if (b == 30) {
            // A real: nibbles up to the end nibble 0xF.
            ++at;
            for (;;) {
                if (at >= end)
                    return false;
                const unsigned v = d[at++];
                if ((v >> 4) == 0xF || (v & 0xF) == 0xF)
                    break;
            }
            e.ints.push_back(0);
            e.real = true;
        } else if (b >= 32 && b <= 246) {
            e.ints.push_back(static_cast<long>(b) - 139);
            ++at;
        } else if (b >= 247 && b <= 254) {
            if (end - at < 2)
                return false;
            const long v = (static_cast<long>(b) - (b <= 250 ? 247 : 251)) * 256 + d[at + 1] + 108;
            e.ints.push_back(b <= 250 ? v : -v);
            at += 2;
        } else {
            return false;  // reserved
        }
    }
    return e.ints.empty();  // no operands without their operator
}

const DictEntry *find(const std::vector<DictEntry> &entries, unsigned op)
{
    for (const DictEntry &e : entries)
        if (e.op == op)
            return &e;
    return nullptr;
}

// The integer operand n of an entry, when it is one within [0, limit].
bool offset_operand(const DictEntry *e, size_t n, size_t limit, size_t &value)
{
    if (!e || e->real || e->ints.size() <= n || e->ints[n] < 0 || static_cast<unsigned long>(e->ints[n]) > limit)
        return false;
    value = static_cast<size_t>(e->ints[n]);
    return true;
}

// An integer operand in its five-byte form.
void append_int(std::string &s, uint32_t v)
{
    s.push_back(29);
    append16(s, v >> 16);
    append16(s, v & 0xFFFF);
}

void append_op(std::string &s, unsigned op)
{
    if (op >= 1200) {
        s.push_back(12);
        s.push_back(static_cast<char>(op - 1200));
    } else {
        s.push_back(static_cast<char>(op));
    }
}

std::string make_index(const std::vector<std::string> &items)
{
    std::string s;
    append16(s, static_cast<uint32_t>(items.size()));
    if (items.empty())
        return s;
    size_t total = 1;
    for (const std::string &i : items)
        total += i.size();
    const unsigned off_size = total <= 0xFF ? 1 : total <= 0xFFFF ? 2 : total <= 0xFFFFFF ? 3 : 4;
    s.push_back(static_cast<char>(off_size));
    size_t at = 1;
    auto put = [&](size_t v) {
        for (unsigned k = off_size; k-- > 0;)
            s.push_back(static_cast<char>(v >> (8 * k) & 0xFF));
    };
    put(at);
    for (const std::string &i : items) {
        at += i.size();
        put(at);
    }
    for (const std::string &i : items)
        s += i;
    return s;
}

// A Font DICT of the subset: its entries other than Private, and its
// Private DICT (entries other than Subrs) with its local subroutines.
struct FontDict {
    std::string entries;
    std::string private_entries;
    bool has_subrs = false;
    Index subrs;
    std::vector<bool> used;  // the local subroutines the glyphs kept call
};

bool read_private(const unsigned char *cff, size_t size, const DictEntry *entry, FontDict &fd)
{
    size_t length = 0, at = 0;
    if (!offset_operand(entry, 0, size, length) || !offset_operand(entry, 1, size, at) || length > size - at)
        return false;
    std::vector<DictEntry> entries;
    if (!read_dict(cff, at, at + length, entries))
        return false;
    for (const DictEntry &e : entries) {
        if (e.op != 19)
            fd.private_entries.append(reinterpret_cast<const char *>(cff + e.begin), e.end - e.begin);
    }
    if (const DictEntry *subrs = find(entries, 19)) {
        size_t relative = 0;
        Index ix;
        if (!offset_operand(subrs, 0, size - at, relative) || !read_index(cff, size, at + relative, fd.subrs))
            return false;
        fd.has_subrs = true;
        fd.used.assign(fd.subrs.count, false);
    }
    return true;
}

unsigned subr_bias(unsigned count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Follows the Type 2 charstrings of the glyphs kept through their calls,
// marking the subroutines they reach.  A call whose number is not one the
// charstring pushed (computed by arithmetic), deeper than the limit of 10,
// or a charstring that does not decode stops the scan: the subroutines are
// then kept whole.  An endchar with the operands of an accented character
// (seac, glyphs looked up by standard code and glyph name) is noted.
struct Scanner {
    const unsigned char *cff;
    const Index &gsubrs;
    std::vector<bool> used_global;
    FontDict *fd = nullptr;
    double stack[48];
    unsigned depth = 0, stems = 0;
    size_t steps = 0;
    bool seac = false, ended = false;

    Scanner(const unsigned char *data, const Index &g) : cff(data), gsubrs(g), used_global(g.count, false) { }

    bool glyph(const unsigned char *p, size_t n, FontDict &font_dict)
    {
        fd = &font_dict;
        depth = 0;
        stems = 0;
        ended = false;
        top = 0;
        return run(p, n) && ended;
    }

private:
    unsigned top = 0;

    bool call(const Index &subrs, std::vector<bool> &used)
    {
        if (top == 0 || depth >= 10)
            return false;
        const double v = stack[--top] + subr_bias(subrs.count);
        if (!(v >= 0 && v < subrs.count) || v != static_cast<unsigned>(v))
            return false;
        const unsigned i = static_cast<unsigned>(v);
        used[i] = true;
        const size_t a = subrs.offset(i), b = subrs.offset(i + 1);
        ++depth;
        const bool ok = run(cff + a, b - a);
        --depth;
        return ok;
    }

    bool run(const unsigned char *p, size_t n)
    {
        size_t at = 0;
        while (at < n && !ended) {
            if (++steps > 20000000)
                return false;
            const unsigned b = p[at];
            if (b >= 32 || b == 28) {
                if (top >= 48)
                    return false;
                if (b == 28) {
                    if (n - at < 3)
                        return false;
                    stack[top++] = static_cast<int16_t>(be16(p + at + 1));
                    at += 3;
                } else if (b <= 246) {
                    stack[top++] = static_cast<double>(b) - 139;
                    ++at;
                } else if (b <= 254) {
                    if (n - at < 2)
                        return false;
                    const double v = (static_cast<double>(b) - (b <= 250 ? 247 : 251)) * 256 + p[at + 1] + 108;
                    stack[top++] = b <= 250 ? v : -v;
                    at += 2;
                } else {
                    if (n - at < 5)
                        return false;
                    stack[top++] = static_cast<int32_t>(be16(p + at + 1) << 16 | be16(p + at + 3)) / 65536.0;
                    at += 5;
                }
                continue;
            }
            ++at;
            switch (b) {
            case 1:
            case 3:
            case 18:
            case 23:  // stem hints
                stems += top / 2;
                top = 0;
                break;
            case 19:
            case 20: {  // hintmask, cntrmask: an implied vstem, then the mask
                stems += top / 2;
                top = 0;
                const size_t bytes = (stems + 7) / 8;
                if (n - at < bytes)
                    return false;
                at += bytes;
                break;
            }
            case 10:
                if (!fd->has_subrs || !call(fd->subrs, fd->used))
                    return false;
                break;
            case 29:
                if (!call(gsubrs, used_global))
                    return false;
                break;
            case 11:
                return depth > 0;
            case 14:
                if (top >= 4)
                    seac = true;
                ended = true;
                return true;
            case 12:
                if (at >= n)
                    return false;
                ++at;
                top = 0;
                break;
            default:
                top = 0;
                break;
            }
        }
        return true;
    }
};

// A subroutine INDEX with the subroutines not called left empty (no bytes:
// runs of equal offsets, which compress to almost nothing), keeping their
// numbers; the whole INDEX when the calls are not known.
std::string subrs_index(const Index &subrs, const std::vector<bool> *used)
{
    if (!used)
        return subrs.whole();
    std::vector<std::string> items;
    items.reserve(subrs.count);
    for (unsigned i = 0; i < subrs.count; ++i)
        items.push_back((*used)[i] ? subrs.item(i) : i == 0 ? std::string(1, 11) : std::string());
    return make_index(items);
}

struct Program {
    Index names, top, strings, gsubrs, charstrings;
    std::vector<DictEntry> top_entries;
    bool cid = false;
};

bool read_program(const unsigned char *cff, size_t size, Program &p, std::string &why)
{
    if (size < 4 || cff[0] != 1) {
        why = cff && size >= 1 && cff[0] == 2 ? "CFF2 outlines" : "not a CFF program";
        return false;
    }
    why = "malformed CFF program";
    const size_t header = cff[2];
    if (header < 4 || !read_index(cff, size, header, p.names) || p.names.count < 1 ||
        !read_index(cff, size, p.names.end, p.top) || p.top.count < 1 || !read_index(cff, size, p.top.end, p.strings) ||
        !read_index(cff, size, p.strings.end, p.gsubrs) ||
        !read_dict(cff, p.top.offset(0), p.top.offset(1), p.top_entries))
        return false;
    size_t at = 0;
    if (!offset_operand(find(p.top_entries, 17), 0, size, at) || !read_index(cff, size, at, p.charstrings) ||
        p.charstrings.count < 1)
        return false;
    if (const DictEntry *type = find(p.top_entries, 1206)) {
        if (type->real || type->ints.size() != 1 || type->ints[0] != 2) {
            why = "CFF charstrings other than Type 2";
            return false;
        }
    }
    if (find(p.top_entries, 1220)) {
        why = "a synthetic CFF font";
        return false;
    }
    p.cid = find(p.top_entries, 1230) != nullptr;
    return true;
}

}  // namespace

unsigned pdfw_cff_glyph_count(const unsigned char *cff, size_t size)
{
    Program p;
    std::string why;
    return read_program(cff, size, p, why) ? p.charstrings.count : 0;
}

std::string pdfw_cff_subset(const unsigned char *cff, size_t size, const std::set<unsigned> &keep,
                            const std::string &name, std::string &why)
{
    Program p;
    if (!read_program(cff, size, p, why))
        return std::string();
    const unsigned glyphs = p.charstrings.count;
    unsigned count = 1;
    for (unsigned g : keep)
        if (g < glyphs)
            count = std::max(count, g + 1);

    // The Font DICTs and the Font DICT of every glyph kept.
    std::vector<FontDict> fds;
    std::vector<unsigned char> fd_of(count, 0);
    size_t at = 0;
    if (p.cid) {
        Index fdarray;
        if (!offset_operand(find(p.top_entries, 1236), 0, size, at) || !read_index(cff, size, at, fdarray) ||
            fdarray.count < 1 || fdarray.count > 256)
            return std::string();
        for (unsigned i = 0; i < fdarray.count; ++i) {
            std::vector<DictEntry> entries;
            FontDict fd;
            if (!read_dict(cff, fdarray.offset(i), fdarray.offset(i + 1), entries) ||
                !read_private(cff, size, find(entries, 18), fd))
                return std::string();
            for (const DictEntry &e : entries)
                if (e.op != 18)
                    fd.entries.append(reinterpret_cast<const char *>(cff + e.begin), e.end - e.begin);
            fds.push_back(fd);
        }
        if (!offset_operand(find(p.top_entries, 1237), 0, size, at) || at >= size)
            return std::string();
        if (cff[at] == 0) {
            if (size - at - 1 < glyphs)
                return std::string();
            for (unsigned g = 0; g < count; ++g)
                fd_of[g] = cff[at + 1 + g];
        } else if (cff[at] == 3) {
            if (size - at < 3)
                return std::string();
            const size_t ranges = be16(cff + at + 1);
            if (ranges < 1 || (size - at - 3 - 2) / 3 < ranges)
                return std::string();
            const unsigned char *r = cff + at + 3;
            if (be16(r) != 0)
                return std::string();
            for (size_t i = 0; i < ranges; ++i) {
                const unsigned first = be16(r + 3 * i), next = be16(r + 3 * i + 3);
                if (next < first)
                    return std::string();
                for (unsigned g = first; g < next && g < count; ++g)
                    fd_of[g] = r[3 * i + 2];
            }
            if (be16(r + 3 * ranges) < count)
                return std::string();
        } else {
            return std::string();
        }
        for (unsigned g = 0; g < count; ++g)
            if (fd_of[g] >= fds.size())
                return std::string();
    } else {
        FontDict fd;
        if (!read_private(cff, size, find(p.top_entries, 18), fd))
            return std::string();
        fds.push_back(fd);
    }

    // The subroutines the glyphs kept call.
    Scanner scanner(cff, p.gsubrs);
    bool scanned = true;
    for (unsigned g : keep) {
        if (g >= count)
            continue;
        const size_t a = p.charstrings.offset(g), b = p.charstrings.offset(g + 1);
        if (!scanner.glyph(cff + a, b - a, fds[fd_of[g]]))
            scanned = false;
        if (scanner.seac) {
            why = "a CFF glyph made of accented-character components (seac)";
            return std::string();
        }
    }

    // The strings, with the registry and ordering of the ROS added.
    std::vector<std::string> strings;
    for (unsigned i = 0; i < p.strings.count; ++i)
        strings.push_back(p.strings.item(i));
    if (strings.size() > 64000 - 391)
        return std::string();
    const uint32_t adobe = 391 + static_cast<uint32_t>(strings.size());
    strings.push_back("Adobe");
    strings.push_back("Identity");

    // The Top DICT: the ROS first, the entries kept, then the offsets.
    std::string top;
    append_int(top, adobe);
    append_int(top, adobe + 1);
    append_int(top, 0);
    append_op(top, 1230);
    static const unsigned dropped[] = {1230, 1234, 15, 16, 17, 18, 1236, 1237, 13, 14, 1235, 1206, 1238};
    for (const DictEntry &e : p.top_entries)
        if (std::find(std::begin(dropped), std::end(dropped), e.op) == std::end(dropped))
            top.append(reinterpret_cast<const char *>(cff + e.begin), e.end - e.begin);
    append_int(top, count);
    append_op(top, 1234);
    const size_t offsets_at = top.size();
    for (unsigned op : {15u, 1237u, 17u, 1236u}) {
        append_int(top, 0);
        append_op(top, op);
    }

    std::string charset;
    if (count >= 2) {
        charset.push_back(2);
        append16(charset, 1);
        append16(charset, count - 2);
    } else {
        charset.push_back(0);
    }
    std::string fdselect(1, 3);
    std::string ranges;
    unsigned range_count = 0;
    for (unsigned g = 0; g < count; ++g) {
        if (g == 0 || fd_of[g] != fd_of[g - 1]) {
            append16(ranges, g);
            ranges.push_back(static_cast<char>(fd_of[g]));
            ++range_count;
        }
    }
    append16(fdselect, range_count);
    fdselect += ranges;
    append16(fdselect, count);

    std::vector<std::string> charstrings(count, std::string(1, 14));  // endchar
    for (unsigned g : keep)
        if (g < count)
            charstrings[g] = p.charstrings.item(g);
    const std::string charstrings_index = make_index(charstrings);

    const std::string head("\x01\x00\x04\x04", 4);
    const std::string name_index = make_index({name});
    const std::string top_index_length = make_index({top});
    const std::string string_index = make_index(strings);
    const std::string gsubrs = subrs_index(p.gsubrs, scanned ? &scanner.used_global : nullptr);
    const size_t charset_at =
        head.size() + name_index.size() + top_index_length.size() + string_index.size() + gsubrs.size();
    const size_t fdselect_at = charset_at + charset.size();
    const size_t charstrings_at = fdselect_at + fdselect.size();
    const size_t fdarray_at = charstrings_at + charstrings_index.size();

    // The Font DICTs have their final length: their Private offsets follow.
    std::vector<std::string> font_dicts;
    size_t private_length = 0;
    for (const FontDict &fd : fds) {
        std::string d = fd.entries;
        append_int(d, 0);
        append_int(d, 0);
        append_op(d, 18);
        font_dicts.push_back(d);
    }
    const size_t privates_at = fdarray_at + make_index(font_dicts).size();
    std::string privates;
    for (size_t i = 0; i < fds.size(); ++i) {
        std::string d = fds[i].private_entries;
        if (fds[i].has_subrs) {
            append_int(d, static_cast<uint32_t>(d.size() + 6));
            append_op(d, 19);
        }
        std::string &f = font_dicts[i];
        const size_t at_private = privates_at + privates.size();
        f.resize(f.size() - 11);
        append_int(f, static_cast<uint32_t>(d.size()));
        append_int(f, static_cast<uint32_t>(at_private));
        append_op(f, 18);
        privates += d + subrs_index(fds[i].subrs, scanned ? &fds[i].used : nullptr);
    }
    private_length = privates_at + privates.size();
    if (private_length > 0x7FFFFFFF) {
        why = "CFF program too large";
        return std::string();
    }
    top.resize(offsets_at);
    append_int(top, static_cast<uint32_t>(charset_at));
    append_op(top, 15);
    append_int(top, static_cast<uint32_t>(fdselect_at));
    append_op(top, 1237);
    append_int(top, static_cast<uint32_t>(charstrings_at));
    append_op(top, 17);
    append_int(top, static_cast<uint32_t>(fdarray_at));
    append_op(top, 1236);

    std::string out = head + name_index + make_index({top}) + string_index + gsubrs + charset + fdselect +
        charstrings_index + make_index(font_dicts) + privates;
    why.clear();
    return out;
}
