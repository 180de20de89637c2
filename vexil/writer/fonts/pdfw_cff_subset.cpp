// Subsets of CFF and CFF2 font programs as CID-keyed CFF programs whose
// CIDs are the glyph indexes (pdfw_cff.h).
//
// The program is read through checked INDEX and DICT readers: an INDEX is
// accepted only when its offsets rise and end within the table, a DICT only
// when every operand and operator decodes within its bytes, and every offset
// a DICT gives is checked before it is followed.  Each glyph kept is run by
// a Type 2 interpreter into a list of operators with their operands
// (subroutine calls followed, arithmetic and blend evaluated), and its
// charstring written again from that list.  The subset is written in one
// order (header, Name, Top DICT, String, an empty Global Subr INDEX,
// charset, FDSelect, CharStrings, FDArray, then each Private DICT); the
// offsets of the Top and Font DICTs are written in their five-byte form, so
// that the DICTs have their final length before the offsets are known.

#include "pdfw_cff.h"

#include <math.h>
#include <stdint.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

namespace {

uint32_t be16(const unsigned char *p) { return static_cast<uint32_t>(p[0] << 8 | p[1]); }
uint32_t be32(const unsigned char *p) { return be16(p) << 16 | be16(p + 2); }

void append16(std::string &s, uint32_t v)
{
    s.push_back(static_cast<char>(v >> 8 & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}

// ---- reading ------------------------------------------------------------

// An INDEX of the program: count items, item i from offset(i) to
// offset(i + 1); end is the first byte after it.  A CFF2 INDEX counts its
// items in 32 bits.
struct Index {
    const unsigned char *data = nullptr;
    size_t start = 0, end = 0, base = 0, header = 2;
    unsigned count = 0, off_size = 0;

    size_t offset(unsigned i) const
    {
        size_t v = 0;
        const unsigned char *p = data + start + header + 1 + static_cast<size_t>(i) * off_size;
        for (unsigned k = 0; k < off_size; ++k)
            v = v << 8 | p[k];
        return base + v;
    }
    const unsigned char *item(unsigned i, size_t &length) const
    {
        const size_t a = offset(i);
        length = offset(i + 1) - a;
        return data + a;
    }
    std::string text(unsigned i) const
    {
        size_t n = 0;
        const unsigned char *p = item(i, n);
        return std::string(reinterpret_cast<const char *>(p), n);
    }
};

bool read_index(const unsigned char *d, size_t size, size_t at, bool cff2, Index &ix)
{
    ix = Index();
    ix.header = cff2 ? 4 : 2;
    if (at > size || size - at < ix.header)
        return false;
    ix.data = d;
    ix.start = at;
    const uint32_t count = cff2 ? be32(d + at) : be16(d + at);
    if (count == 0) {
        ix.end = ix.base = at + ix.header;
        return true;
    }
    if (count > 0xFFFFFF || size - at < ix.header + 1)
        return false;
    ix.count = count;
    ix.off_size = d[at + ix.header];
    const size_t table = at + ix.header + 1;
    if (ix.off_size < 1 || ix.off_size > 4 || (size - table) / ix.off_size < ix.count + static_cast<size_t>(1))
        return false;
    ix.base = table + (ix.count + static_cast<size_t>(1)) * ix.off_size - 1;
    // The offsets start at 1 and rise; the last ends within the data.
    size_t previous = 0;
    for (unsigned i = 0; i <= ix.count; ++i) {
        size_t v = 0;
        const unsigned char *p = d + table + static_cast<size_t>(i) * ix.off_size;
        for (unsigned k = 0; k < ix.off_size; ++k)
            v = v << 8 | p[k];
        if ((i == 0 && v != 1) || v < previous || v > size - ix.base)
            return false;
        previous = v;
    }
    ix.end = ix.base + previous;
    return true;
}

// One operand of a DICT: its bytes and, for an integer, its value.
struct Operand {
    size_t begin = 0, end = 0;
    long value = 0;
    bool real = false;
};

// One entry of a DICT: its operator (12 x as 1200 + x) and its operands.
struct DictEntry {
    unsigned op = 0;
    std::vector<Operand> operands;
};

// A DICT's entries.  In a CFF2 DICT, blend (with the region count of the
// ItemVariationData that vsindex chose) keeps the default values.
bool read_dict(const unsigned char *d, size_t begin, size_t end, bool cff2, const std::vector<unsigned> &regions,
               std::vector<DictEntry> &entries)
{
    DictEntry e;
    unsigned vsindex = 0;
    size_t at = begin;
    const size_t limit = cff2 ? 513 : 48;
    while (at < end) {
        const unsigned b = d[at];
        Operand o;
        o.begin = at;
        if (b <= 21 || (cff2 && (b == 22 || b == 23 || b == 24))) {
            unsigned op = b;
            ++at;
            if (b == 12) {
                if (at >= end)
                    return false;
                op = 1200 + d[at++];
            }
            if (cff2 && op == 23) {  // blend: n defaults, n x regions deltas, n
                if (e.operands.empty() || e.operands.back().real || vsindex >= regions.size())
                    return false;
                const long n = e.operands.back().value;
                const size_t k = regions[vsindex];
                if (n < 0 || static_cast<size_t>(n) * (k + 1) + 1 > e.operands.size())
                    return false;
                const size_t first = e.operands.size() - 1 - static_cast<size_t>(n) * (k + 1);
                e.operands.resize(first + static_cast<size_t>(n));
                continue;
            }
            e.op = op;
            if (cff2 && op == 22) {  // vsindex
                if (e.operands.size() != 1 || e.operands[0].real || e.operands[0].value < 0)
                    return false;
                vsindex = static_cast<unsigned>(e.operands[0].value);
            }
            entries.push_back(e);
            e = DictEntry();
            continue;
        }
        if (e.operands.size() >= limit)
            return false;
        if (b == 28) {
            if (end - at < 3)
                return false;
            o.value = static_cast<int16_t>(be16(d + at + 1));
            at += 3;
        } else if (b == 29) {
            if (end - at < 5)
                return false;
            o.value = static_cast<int32_t>(be32(d + at + 1));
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
            o.real = true;
        } else if (b >= 32 && b <= 246) {
            o.value = static_cast<long>(b) - 139;
            ++at;
        } else if (b >= 247 && b <= 254) {
            if (end - at < 2)
                return false;
            const long v = (static_cast<long>(b) - (b <= 250 ? 247 : 251)) * 256 + d[at + 1] + 108;
            o.value = b <= 250 ? v : -v;
            at += 2;
        } else {
            return false;  // reserved
        }
        o.end = at;
        e.operands.push_back(o);
    }
    return e.operands.empty();  // no operands without their operator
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
    if (!e || e->operands.size() <= n || e->operands[n].real || e->operands[n].value < 0 ||
        static_cast<unsigned long>(e->operands[n].value) > limit)
        return false;
    value = static_cast<size_t>(e->operands[n].value);
    return true;
}

// ---- writing DICTs and INDEXes -------------------------------------------

// An integer operand in its five-byte form.
void append_int(std::string &s, int32_t v)
{
    s.push_back(29);
    append16(s, static_cast<uint32_t>(v) >> 16);
    append16(s, static_cast<uint32_t>(v) & 0xFFFF);
}

// A real operand: the shortest decimal text of v in nibbles.
void append_real(std::string &s, double v)
{
    char text[40];
    snprintf(text, sizeof text, "%.9g", v);
    std::vector<unsigned> nibbles;
    for (const char *p = text; *p; ++p) {
        if (*p >= '0' && *p <= '9')
            nibbles.push_back(static_cast<unsigned>(*p - '0'));
        else if (*p == '.')
            nibbles.push_back(0xA);
        else if (*p == '-')
            nibbles.push_back(0xE);
        else if (*p == 'e' && p[1] == '-')
            nibbles.push_back(0xC), ++p;
        else if (*p == 'e')
            nibbles.push_back(0xB), p += p[1] == '+' ? 1 : 0;
    }
    nibbles.push_back(0xF);
    if (nibbles.size() % 2)
        nibbles.push_back(0xF);
    s.push_back(30);
    for (size_t i = 0; i < nibbles.size(); i += 2)
        s.push_back(static_cast<char>(nibbles[i] << 4 | nibbles[i + 1]));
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

// An entry as read (its operands' own bytes), for a DICT of the subset.
void append_entry(std::string &s, const unsigned char *d, const DictEntry &e)
{
    for (const Operand &o : e.operands)
        s.append(reinterpret_cast<const char *>(d + o.begin), o.end - o.begin);
    append_op(s, e.op);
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

// ---- the program ----------------------------------------------------------

// A Font DICT: its entries other than Private, and its Private DICT's
// entries other than Subrs and vsindex, with its local subroutines.
struct FontDict {
    std::vector<DictEntry> entries, private_entries;
    bool has_subrs = false;
    Index subrs;
    unsigned vsindex = 0;
};

struct Program {
    const unsigned char *d = nullptr;
    size_t size = 0;
    bool cff2 = false, cid = false;
    Index names, top, strings, gsubrs, charstrings;
    std::vector<DictEntry> top_entries;
    std::vector<FontDict> fds;
    std::vector<uint16_t> fd_of;  // per glyph; 0xFFFF where FDSelect gives none
    std::vector<unsigned> regions;  // CFF2: the region count of each ItemVariationData
};

bool read_private(const Program &p, const DictEntry *entry, FontDict &fd)
{
    size_t length = 0, at = 0;
    if (!offset_operand(entry, 0, p.size, length) || !offset_operand(entry, 1, p.size, at) || length > p.size - at)
        return false;
    std::vector<DictEntry> entries;
    if (!read_dict(p.d, at, at + length, p.cff2, p.regions, entries))
        return false;
    for (const DictEntry &e : entries) {
        if (e.op == 22)
            fd.vsindex = static_cast<unsigned>(e.operands[0].value);
        else if (e.op != 19)
            fd.private_entries.push_back(e);
    }
    if (p.cff2 && fd.vsindex >= std::max<size_t>(p.regions.size(), 1))
        return false;
    if (const DictEntry *subrs = find(entries, 19)) {
        size_t relative = 0;
        if (!offset_operand(subrs, 0, p.size - at, relative) ||
            !read_index(p.d, p.size, at + relative, p.cff2, fd.subrs))
            return false;
        fd.has_subrs = true;
    }
    return true;
}

// The FDSelect at offset at (formats 0 and 3, and 4 in CFF2).
bool read_fdselect(Program &p, size_t at)
{
    const unsigned glyphs = p.charstrings.count;
    p.fd_of.assign(glyphs, 0xFFFF);
    if (at >= p.size)
        return false;
    const unsigned char *d = p.d + at;
    const size_t room = p.size - at - 1;
    const unsigned format = d[0];
    if (format == 0) {
        if (room < glyphs)
            return false;
        for (unsigned g = 0; g < glyphs; ++g)
            p.fd_of[g] = d[1 + g];
        return true;
    }
    if (format != 3 && !(format == 4 && p.cff2))
        return false;
    const size_t count_size = format == 3 ? 2 : 4, first_size = format == 3 ? 2 : 4, range = first_size + (format - 2);
    if (room < count_size + first_size)
        return false;
    const size_t ranges = format == 3 ? be16(d + 1) : be32(d + 1);
    if (ranges < 1 || (room - count_size - first_size) / range < ranges)
        return false;
    const unsigned char *r = d + 1 + count_size;
    auto first = [&](size_t i) { return format == 3 ? be16(r + i * range) : be32(r + i * range); };
    if (first(0) != 0)
        return false;
    for (size_t i = 0; i < ranges; ++i) {
        const uint32_t from = first(i), to = first(i + 1);
        const unsigned fd = format == 3 ? r[i * range + 2] : be16(r + i * range + 4);
        if (to < from)
            return false;
        for (uint32_t g = from; g < to && g < glyphs; ++g)
            p.fd_of[g] = static_cast<uint16_t>(fd);
    }
    return true;
}

// The region counts of the ItemVariationData of a CFF2 VariationStore.
bool read_variation_store(Program &p, size_t at)
{
    if (at > p.size || p.size - at < 2 + 8)
        return false;
    const size_t store = at + 2;
    const unsigned char *s = p.d + store;
    const unsigned count = be16(s + 6);
    if ((p.size - store - 8) / 4 < count)
        return false;
    for (unsigned i = 0; i < count; ++i) {
        const size_t data = store + be32(s + 8 + 4 * i);
        if (data < store || data > p.size || p.size - data < 6)
            return false;
        p.regions.push_back(be16(p.d + data + 4));
    }
    return true;
}

bool read_program(const unsigned char *cff, size_t size, Program &p, std::string &why)
{
    p.d = cff;
    p.size = size;
    if (!cff || size < 5 || (cff[0] != 1 && cff[0] != 2)) {
        why = "not a CFF program";
        return false;
    }
    why = "malformed CFF program";
    p.cff2 = cff[0] == 2;
    const size_t header = cff[2];
    size_t at = 0;
    if (p.cff2) {
        const size_t top_length = be16(cff + 3);
        if (header < 5 || header > size || top_length > size - header ||
            !read_index(cff, size, header + top_length, true, p.gsubrs))
            return false;
        // The VariationStore first: the other DICTs' blends need its regions.
        if (!read_dict(cff, header, header + top_length, true, {}, p.top_entries))
            return false;
        const DictEntry *store = find(p.top_entries, 24);
        if (store && (!offset_operand(store, 0, size, at) || !read_variation_store(p, at)))
            return false;
        p.cid = true;
    } else {
        if (header < 4 || !read_index(cff, size, header, false, p.names) || p.names.count < 1 ||
            !read_index(cff, size, p.names.end, false, p.top) || p.top.count < 1 ||
            !read_index(cff, size, p.top.end, false, p.strings) ||
            !read_index(cff, size, p.strings.end, false, p.gsubrs) ||
            !read_dict(cff, p.top.offset(0), p.top.offset(1), false, {}, p.top_entries))
            return false;
        if (const DictEntry *type = find(p.top_entries, 1206)) {
            if (type->operands.size() != 1 || type->operands[0].real || type->operands[0].value != 2) {
                why = "CFF charstrings other than Type 2";
                return false;
            }
        }
        if (find(p.top_entries, 1220)) {
            why = "a synthetic CFF font";
            return false;
        }
        p.cid = find(p.top_entries, 1230) != nullptr;
    }
    if (!offset_operand(find(p.top_entries, 17), 0, size, at) || !read_index(cff, size, at, p.cff2, p.charstrings) ||
        p.charstrings.count < 1 || p.charstrings.count > 65535)
        return false;

    // The Font DICTs and the Font DICT of every glyph.
    if (p.cid) {
        Index fdarray;
        if (!offset_operand(find(p.top_entries, 1236), 0, size, at) || !read_index(cff, size, at, p.cff2, fdarray) ||
            fdarray.count < 1 || fdarray.count > (p.cff2 ? 65535u : 256u))
            return false;
        for (unsigned i = 0; i < fdarray.count; ++i) {
            std::vector<DictEntry> entries;
            FontDict fd;
            if (!read_dict(cff, fdarray.offset(i), fdarray.offset(i + 1), p.cff2, p.regions, entries) ||
                !read_private(p, find(entries, 18), fd))
                return false;
            for (const DictEntry &e : entries)
                if (e.op != 18)
                    fd.entries.push_back(e);
            p.fds.push_back(fd);
        }
        if (const DictEntry *select = find(p.top_entries, 1237)) {
            if (!offset_operand(select, 0, size, at) || !read_fdselect(p, at))
                return false;
        } else if (p.cff2 && p.fds.size() == 1) {
            p.fd_of.assign(p.charstrings.count, 0);
        } else {
            return false;
        }
    } else {
        FontDict fd;
        if (!read_private(p, find(p.top_entries, 18), fd))
            return false;
        p.fds.push_back(fd);
        p.fd_of.assign(p.charstrings.count, 0);
    }
    why.clear();
    return true;
}

// The glyph of a name-keyed program whose name is that of a standard code
// (the components of seac): the code's standard string (StandardEncoding)
// looked up in the charset.
bool glyph_of_standard_code(const Program &p, double code, unsigned &glyph)
{
    if (!(code >= 0 && code <= 255) || code != static_cast<int>(code))
        return false;
    // The standard strings of codes 161 to 251 (0: none); codes 32 to 126
    // are strings 1 to 95.
    static const unsigned char high[91] = {
        96,  97,  98,  99,  100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 0,   111, 112, 113,
        114, 0,   115, 116, 117, 118, 119, 120, 121, 122, 0,   123, 0,   124, 125, 126, 127, 128, 129,
        130, 131, 0,   132, 133, 0,   134, 135, 136, 137, 0,   0,   0,   0,   0,   0,   0,   0,   0,
        0,   0,   0,   0,   0,   0,   0,   138, 0,   139, 0,   0,   0,   0,   140, 141, 142, 143, 0,
        0,   0,   0,   0,   144, 0,   0,   0,   145, 0,   0,   146, 147, 148, 149};
    const unsigned c = static_cast<unsigned>(code);
    const unsigned sid = c >= 32 && c <= 126 ? c - 31 : c >= 161 && c <= 251 ? high[c - 161] : 0;
    if (sid == 0 || p.cid)
        return false;
    const unsigned glyphs = p.charstrings.count;
    size_t at = 0;
    if (!offset_operand(find(p.top_entries, 15), 0, p.size, at) || at == 0) {
        // The ISOAdobe charset: glyph i is string i.
        glyph = sid;
        return sid < glyphs;
    }
    if (at <= 2 || at >= p.size)
        return false;  // the Expert charsets hold no standard code's glyph
    const unsigned char *d = p.d + at;
    const size_t room = p.size - at - 1;
    unsigned g = 1;
    if (d[0] == 0) {
        for (; g < glyphs && 2 * static_cast<size_t>(g) <= room; ++g)
            if (be16(d + 1 + 2 * (g - 1)) == sid) {
                glyph = g;
                return true;
            }
        return false;
    }
    if (d[0] != 1 && d[0] != 2)
        return false;
    const size_t range = d[0] == 1 ? 3 : 4;
    for (size_t r = 0; g < glyphs && (r + 1) * range <= room; ++r) {
        const unsigned first = be16(d + 1 + r * range), left = d[0] == 1 ? d[3 + r * range] : be16(d + 3 + r * range);
        if (sid >= first && sid <= first + left && g + (sid - first) < glyphs) {
            glyph = g + (sid - first);
            return true;
        }
        g += left + 1;
    }
    return false;
}

// ---- charstrings -----------------------------------------------------------

enum : unsigned {
    kHstem = 1,
    kVstem = 3,
    kVmoveto = 4,
    kRlineto = 5,
    kHlineto = 6,
    kVlineto = 7,
    kRrcurveto = 8,
    kCallsubr = 10,
    kReturn = 11,
    kEndchar = 14,
    kVsindex = 15,
    kBlend = 16,
    kHstemhm = 18,
    kHintmask = 19,
    kCntrmask = 20,
    kRmoveto = 21,
    kHmoveto = 22,
    kVstemhm = 23,
    kRcurveline = 24,
    kRlinecurve = 25,
    kVvcurveto = 26,
    kHhcurveto = 27,
    kCallgsubr = 29,
    kVhcurveto = 30,
    kHvcurveto = 31,
    kHflex = 1234,
    kFlex = 1235,
    kHflex1 = 1236,
    kFlex1 = 1237,
};

bool is_hint(unsigned op)
{
    return op == kHstem || op == kVstem || op == kHstemhm || op == kVstemhm || op == kHintmask || op == kCntrmask;
}
bool is_move(unsigned op) { return op == kRmoveto || op == kHmoveto || op == kVmoveto; }

// One drawing or hint operator of a glyph, with its operands (and the mask
// bytes of hintmask and cntrmask).
struct Op {
    unsigned code = 0;
    std::vector<double> args;
    std::string mask;
};

// A glyph as the interpreter ran it: its width operand when it has one, its
// operators (no calls, no endchar), and the operands of seac.
struct Outline {
    bool has_width = false;
    double width = 0;
    std::vector<Op> ops;
    bool seac = false;
    double accent[4] = {0, 0, 0, 0};  // adx ady bchar achar
};

// One piece of a path operator: a move, a line or a curve, by its deltas.
struct Segment {
    int kind;  // 0 move, 1 line, 2 curve
    double d[6];
};

void add_line(std::vector<Segment> &out, double dx, double dy) { out.push_back(Segment {1, {dx, dy, 0, 0, 0, 0}}); }

void add_curve(std::vector<Segment> &out, double a1, double a2, double a3, double a4, double a5, double a6)
{
    out.push_back(Segment {2, {a1, a2, a3, a4, a5, a6}});
}

// The two curves of a flex operator; false when its operands do not fit it
// or it is none.
bool flex_segments(unsigned op, const std::vector<double> &a, std::vector<Segment> &out)
{
    const size_t n = a.size();
    switch (op) {
    case kFlex:
        if (n != 13)
            return false;
        add_curve(out, a[0], a[1], a[2], a[3], a[4], a[5]);
        add_curve(out, a[6], a[7], a[8], a[9], a[10], a[11]);
        return true;
    case kHflex:
        if (n != 7)
            return false;
        add_curve(out, a[0], 0, a[1], a[2], a[3], 0);
        add_curve(out, a[4], 0, a[5], -a[2], a[6], 0);
        return true;
    case kHflex1:
        if (n != 9)
            return false;
        add_curve(out, a[0], a[1], a[2], a[3], a[4], 0);
        add_curve(out, a[5], 0, a[6], a[7], a[8], -(a[1] + a[3] + a[7]));
        return true;
    case kFlex1: {
        if (n != 11)
            return false;
        const double dx = a[0] + a[2] + a[4] + a[6] + a[8], dy = a[1] + a[3] + a[5] + a[7] + a[9];
        add_curve(out, a[0], a[1], a[2], a[3], a[4], a[5]);
        if (fabs(dx) > fabs(dy))
            add_curve(out, a[6], a[7], a[8], a[9], a[10], -dy);
        else
            add_curve(out, a[6], a[7], a[8], a[9], -dx, a[10]);
        return true;
    }
    default:
        return false;
    }
}

// The pieces of a curve operator; false when its operands do not fit it or
// it is none.
bool curve_segments(unsigned op, const std::vector<double> &a, std::vector<Segment> &out)
{
    const size_t n = a.size();
    switch (op) {
    case kRrcurveto:
        if (n < 6 || n % 6)
            return false;
        for (size_t i = 0; i < n; i += 6)
            add_curve(out, a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
        return true;
    case kRcurveline:
        if (n < 8 || (n - 2) % 6)
            return false;
        for (size_t i = 0; i + 2 < n; i += 6)
            add_curve(out, a[i], a[i + 1], a[i + 2], a[i + 3], a[i + 4], a[i + 5]);
        add_line(out, a[n - 2], a[n - 1]);
        return true;
    case kRlinecurve:
        if (n < 8 || (n - 6) % 2)
            return false;
        for (size_t i = 0; i + 6 < n; i += 2)
            add_line(out, a[i], a[i + 1]);
        add_curve(out, a[n - 6], a[n - 5], a[n - 4], a[n - 3], a[n - 2], a[n - 1]);
        return true;
    case kHhcurveto:
    case kVvcurveto: {
        const size_t first = n % 4 == 1 ? 1 : 0;
        if (n < 4 || n % 4 > 1)
            return false;
        double extra = first ? a[0] : 0;
        for (size_t i = first; i < n; i += 4, extra = 0) {
            if (op == kHhcurveto)
                add_curve(out, a[i], extra, a[i + 1], a[i + 2], a[i + 3], 0);
            else
                add_curve(out, extra, a[i], a[i + 1], a[i + 2], 0, a[i + 3]);
        }
        return true;
    }
    case kHvcurveto:
    case kVhcurveto: {
        if (n < 4 || n % 4 > 1)
            return false;
        bool vertical = op == kVhcurveto;
        for (size_t i = 0; i + 4 <= n; i += 4, vertical = !vertical) {
            const double last = n - i == 5 ? a[i + 4] : 0;
            if (vertical)
                add_curve(out, 0, a[i], a[i + 1], a[i + 2], a[i + 3], last);
            else
                add_curve(out, a[i], 0, a[i + 1], a[i + 2], last, a[i + 3]);
        }
        return true;
    }
    default:
        return flex_segments(op, a, out);
    }
}

// The pieces of a path operator; false when its operands do not fit it.
bool segments(unsigned op, const std::vector<double> &a, std::vector<Segment> &out)
{
    const size_t n = a.size();
    out.clear();
    switch (op) {
    case kRmoveto:
    case kHmoveto:
    case kVmoveto:
        if (n != (op == kRmoveto ? 2u : 1u))
            return false;
        if (op == kRmoveto)
            out.push_back(Segment {0, {a[0], a[1], 0, 0, 0, 0}});
        else
            out.push_back(Segment {0, {op == kHmoveto ? a[0] : 0, op == kVmoveto ? a[0] : 0, 0, 0, 0, 0}});
        return true;
    case kRlineto:
        if (n < 2 || n % 2)
            return false;
        for (size_t i = 0; i < n; i += 2)
            add_line(out, a[i], a[i + 1]);
        return true;
    case kHlineto:
    case kVlineto: {
        if (n < 1)
            return false;
        bool horizontal = op == kHlineto;
        for (size_t i = 0; i < n; ++i, horizontal = !horizontal)
            horizontal ? add_line(out, a[i], 0) : add_line(out, 0, a[i]);
        return true;
    }
    default:
        return curve_segments(op, a, out);
    }
}

unsigned subr_bias(unsigned count) { return count < 1240 ? 107 : count < 33900 ? 1131 : 32768; }

// Runs the Type 2 charstring of a glyph (with the CFF2 operators in a CFF2
// program) into an Outline, checking every operator and operand.
class Interpreter {
public:
    explicit Interpreter(const Program &p) : p_(p) { }

    // why says what does not decode.
    bool run_glyph(unsigned glyph, Outline &out, std::string &why)
    {
        out = Outline();
        out_ = &out;
        fd_ = &p_.fds[p_.fd_of[glyph]];
        regions_ = p_.cff2 && fd_->vsindex < p_.regions.size() ? p_.regions[fd_->vsindex] : 0;
        top_ = depth_ = stems_ = 0;
        steps_ = 0;
        width_done_ = ended_ = blended_ = false;
        std::fill(std::begin(transient_), std::end(transient_), 0.0);
        size_t n = 0;
        const unsigned char *s = p_.charstrings.item(glyph, n);
        why_.clear();
        if (!run(s, n)) {
            why = why_.empty() ? "a charstring that does not decode" : why_;
            return false;
        }
        if (!ended_ && !p_.cff2) {
            why = "a charstring without endchar";
            return false;
        }
        return true;
    }

private:
    const Program &p_;
    Outline *out_ = nullptr;
    const FontDict *fd_ = nullptr;
    double stack_[513] = {};
    double transient_[32] = {};
    unsigned top_ = 0, depth_ = 0, stems_ = 0, regions_ = 0;
    size_t steps_ = 0, font_steps_ = 0;
    bool width_done_ = false, ended_ = false, blended_ = false;
    std::string why_;
    std::vector<Segment> pieces_;

    unsigned limit() const { return p_.cff2 ? 513 : 48; }

    bool fail(const char *why)
    {
        why_ = why;
        return false;
    }

    bool push(double v)
    {
        if (top_ >= limit())
            return fail("a charstring stack overflow");
        stack_[top_++] = v;
        return true;
    }

    // The operands of a stack-clearing operator into an Op.  The first such
    // operator of a CFF glyph may carry the width before them: an operator
    // of an even number of operands (Odd) when it has an odd number, one of
    // an odd number (Even) when it has an even number.
    enum Width { kNever, kOdd, kEven };
    Op take(unsigned code, Width width)
    {
        Op op;
        op.code = code;
        unsigned from = 0;
        if (!width_done_) {
            width_done_ = true;
            if (!p_.cff2 && top_ > 0 && width != kNever && (top_ % 2 == 1) == (width == kOdd)) {
                out_->has_width = true;
                out_->width = stack_[0];
                from = 1;
            }
        }
        op.args.assign(stack_ + from, stack_ + top_);
        top_ = 0;
        return op;
    }

    bool call(const Index &subrs)
    {
        if (top_ == 0)
            return fail("a subroutine call without its number");
        if (depth_ >= 10)
            return fail("subroutines nested too deep");
        const double v = stack_[--top_] + subr_bias(subrs.count);
        if (!(v >= 0 && v < subrs.count) || v != static_cast<unsigned>(v))
            return fail("a subroutine out of range");
        size_t n = 0;
        const unsigned char *s = subrs.item(static_cast<unsigned>(v), n);
        ++depth_;
        const bool ok = run(s, n);
        --depth_;
        return ok;
    }

    // An arithmetic operator of the CFF (not CFF2) charstrings.
    bool arithmetic(unsigned op)
    {
        unsigned need = 2;
        if (op == 5 || op == 9 || op == 14 || op == 18 || op == 21 || op == 26 || op == 27 || op == 29)
            need = 1;
        else if (op == 22)
            need = 4;
        else if (op == 23)
            need = 0;
        if (top_ < need)
            return fail("an operator without its operands");
        double *s = stack_ + top_;  // s[-1] is the top
        switch (op) {
        case 3:  // and
            s[-2] = s[-2] != 0 && s[-1] != 0;
            break;
        case 4:  // or
            s[-2] = s[-2] != 0 || s[-1] != 0;
            break;
        case 5:  // not
            s[-1] = s[-1] == 0;
            break;
        case 9:  // abs
            s[-1] = fabs(s[-1]);
            break;
        case 10:  // add
            s[-2] += s[-1];
            break;
        case 11:  // sub
            s[-2] -= s[-1];
            break;
        case 12:  // div
            if (s[-1] == 0)
                return fail("a division by zero");
            s[-2] /= s[-1];
            break;
        case 14:  // neg
            s[-1] = -s[-1];
            break;
        case 15:  // eq
            s[-2] = s[-2] == s[-1];
            break;
        case 18:  // drop
            break;
        case 20:  // put
            if (!(s[-1] >= 0 && s[-1] < 32))
                return fail("a transient array index out of range");
            transient_[static_cast<unsigned>(s[-1])] = s[-2];
            break;
        case 21:  // get
            if (!(s[-1] >= 0 && s[-1] < 32))
                return fail("a transient array index out of range");
            s[-1] = transient_[static_cast<unsigned>(s[-1])];
            break;
        case 22:  // ifelse
            s[-4] = s[-2] <= s[-1] ? s[-4] : s[-3];
            break;
        case 23:  // random: a fixed value of (0, 1], the same each time
            return push(0.5);
        case 24:  // mul
            s[-2] *= s[-1];
            break;
        case 26:  // sqrt
            if (s[-1] < 0)
                return fail("a square root of a negative number");
            s[-1] = sqrt(s[-1]);
            break;
        case 27:  // dup
            return push(s[-1]);
        case 28:  // exch
            std::swap(s[-1], s[-2]);
            return true;
        case 29: {  // index: a negative index is 0
            const double i = std::max(s[-1], 0.0);
            if (!(i < top_ - 1) || i != static_cast<unsigned>(i))
                return fail("an index past the stack");
            s[-1] = s[-2 - static_cast<long>(i)];
            return true;
        }
        case 30: {  // roll
            const double count = s[-2], shift = s[-1];
            top_ -= 2;
            if (!(count >= 0 && count <= top_) || count != static_cast<unsigned>(count) || !(fabs(shift) <= 1e6) ||
                shift != static_cast<long>(shift))
                return fail("a roll past the stack");
            const long n = static_cast<long>(count);
            if (n > 0) {
                const long k = (static_cast<long>(shift) % n + n) % n;
                std::rotate(stack_ + top_ - n, stack_ + top_ - k, stack_ + top_);
            }
            return true;
        }
        default:
            return fail("an unknown charstring operator");
        }
        // The operators of two operands leave one, put two none, drop one less.
        top_ -= op == 20 ? 2 : op == 18 ? 1 : op == 22 ? 3 : need == 2 ? 1 : 0;
        return true;
    }

    bool path(unsigned code)
    {
        Op op = take(code, kNever);
        if (!segments(code, op.args, pieces_))
            return fail("a path operator with the wrong number of operands");
        out_->ops.push_back(std::move(op));
        return true;
    }

    // A number of the charstring at `at`, pushed; `at` moves past it.
    bool number(const unsigned char *s, size_t n, size_t &at)
    {
        const unsigned b = s[at];
        double v;
        if (b == 28) {
            if (n - at < 3)
                return fail("a truncated charstring");
            v = static_cast<int16_t>(be16(s + at + 1));
            at += 3;
        } else if (b <= 246) {
            v = static_cast<double>(b) - 139;
            ++at;
        } else if (b <= 254) {
            if (n - at < 2)
                return fail("a truncated charstring");
            const double w = (static_cast<double>(b) - (b <= 250 ? 247 : 251)) * 256 + s[at + 1] + 108;
            v = b <= 250 ? w : -w;
            at += 2;
        } else {
            if (n - at < 5)
                return fail("a truncated charstring");
            v = static_cast<int32_t>(be32(s + at + 1)) / 65536.0;
            at += 5;
        }
        return push(v);
    }

    // A stem hint, or a hint or counter mask (an implied vstem, then the
    // mask, whose bytes follow the operator at `at`).
    bool hint(unsigned b, const unsigned char *s, size_t n, size_t &at)
    {
        Op op = take(b, kOdd);
        if (op.args.size() % 2)
            return fail("a stem hint with an odd number of operands");
        stems_ += static_cast<unsigned>(op.args.size() / 2);
        if (b == kHintmask || b == kCntrmask) {
            const size_t bytes = (stems_ + 7) / 8;
            if (n - at < bytes)
                return fail("a truncated charstring");
            op.mask.assign(reinterpret_cast<const char *>(s + at), bytes);
            at += bytes;
        }
        out_->ops.push_back(std::move(op));
        return true;
    }

    bool moveto(unsigned b)
    {
        Op op = take(b, b == kRmoveto ? kOdd : kEven);
        if (!segments(b, op.args, pieces_))
            return fail("a path operator with the wrong number of operands");
        out_->ops.push_back(std::move(op));
        return true;
    }

    // endchar: its operands are none, or those of seac.
    bool endchar(unsigned b)
    {
        if (p_.cff2)
            return fail("an unknown charstring operator");
        Op op = take(b, kOdd);
        if (op.args.size() == 4) {
            out_->seac = true;
            std::copy(op.args.begin(), op.args.end(), out_->accent);
        } else if (!op.args.empty()) {
            return fail("an endchar with the wrong number of operands");
        }
        ended_ = true;
        return true;
    }

    // The CFF2 operators of variable fonts: vsindex and blend.
    bool variation(unsigned b)
    {
        if (!p_.cff2)
            return fail("an unknown charstring operator");
        if (b == kVsindex) {
            // Once, before any blend.
            if (top_ != 1 || !(stack_[0] >= 0 && stack_[0] < p_.regions.size()) || blended_)
                return fail("a vsindex out of range or out of place");
            blended_ = true;
            regions_ = p_.regions[static_cast<size_t>(stack_[0])];
            top_ = 0;
            return true;
        }
        // blend: n defaults, n x regions deltas, n: the defaults stay.
        if (top_ < 1)
            return fail("a blend without its operands");
        const double count = stack_[--top_];
        if (!(count >= 0 && count <= top_) || count != static_cast<unsigned>(count) ||
            static_cast<size_t>(count) * (regions_ + 1) > top_)
            return fail("a blend without its operands");
        top_ -= static_cast<unsigned>(count) * regions_;
        blended_ = true;
        return true;
    }

    // An operator of two bytes (12, then the byte at `at`).
    bool escaped(const unsigned char *s, size_t n, size_t &at)
    {
        if (at >= n)
            return fail("a truncated charstring");
        const unsigned e = s[at++];
        if (e >= 34 && e <= 37)
            return path(1200 + e);
        if (e == 0 && !p_.cff2) {
            top_ = 0;  // dotsection: an obsolete hint, dropped
            return true;
        }
        if (p_.cff2)
            return fail("an unknown charstring operator");
        return arithmetic(e);
    }

    // What the charstring does after an operator: fails, goes on, or ends
    // (a return from a subroutine, endchar).
    enum Step { kFailed, kNext, kDone };
    static Step next_if(bool ok) { return ok ? kNext : kFailed; }

    // The operator `b`, whose operands (for a mask, bytes) follow at `at`.
    Step operate(unsigned b, const unsigned char *s, size_t n, size_t &at)
    {
        switch (b) {
        case kHstem:
        case kVstem:
        case kHstemhm:
        case kVstemhm:
        case kHintmask:
        case kCntrmask:
            return next_if(hint(b, s, n, at));
        case kRmoveto:
        case kHmoveto:
        case kVmoveto:
            return next_if(moveto(b));
        case kRlineto:
        case kHlineto:
        case kVlineto:
        case kRrcurveto:
        case kRcurveline:
        case kRlinecurve:
        case kVvcurveto:
        case kHhcurveto:
        case kVhcurveto:
        case kHvcurveto:
            return next_if(path(b));
        case kCallsubr:
            if (!fd_->has_subrs)
                return next_if(fail("a subroutine out of range"));
            return next_if(call(fd_->subrs));
        case kCallgsubr:
            return next_if(call(p_.gsubrs));
        case kReturn:
            if (p_.cff2)
                return next_if(fail("an unknown charstring operator"));
            if (depth_ == 0)
                return next_if(fail("a return outside a subroutine"));
            return kDone;
        case kEndchar:
            return endchar(b) ? kDone : kFailed;
        case kVsindex:
        case kBlend:
            return next_if(variation(b));
        case 12:
            return next_if(escaped(s, n, at));
        default:
            return next_if(fail("an unknown charstring operator"));
        }
    }

    bool run(const unsigned char *s, size_t n)
    {
        size_t at = 0;
        while (at < n) {
            // Bounds on the work of one glyph, of the whole font, and on
            // a glyph's operators (real glyphs have some hundreds).
            if (++steps_ > 2000000 || ++font_steps_ > 64000000 || out_->ops.size() > 20000)
                return fail("a charstring that does not end");
            const unsigned b = s[at];
            if (b >= 32 || b == 28) {
                if (!number(s, n, at))
                    return false;
                continue;
            }
            ++at;
            const Step step = operate(b, s, n, at);
            if (step != kNext)
                return step == kDone;
            if (ended_)
                return true;
        }
        return true;
    }
};

// ---- writing charstrings ---------------------------------------------------

// A charstring number in its shortest form; false when it has none.
bool append_number(std::string &s, double v)
{
    if (v == floor(v) && v >= -32768 && v <= 32767) {
        const long i = static_cast<long>(v);
        if (i >= -107 && i <= 107) {
            s.push_back(static_cast<char>(i + 139));
        } else if (i >= 108 && i <= 1131) {
            s.push_back(static_cast<char>((i - 108) / 256 + 247));
            s.push_back(static_cast<char>((i - 108) % 256));
        } else if (i >= -1131 && i <= -108) {
            s.push_back(static_cast<char>((-i - 108) / 256 + 251));
            s.push_back(static_cast<char>((-i - 108) % 256));
        } else {
            s.push_back(28);
            append16(s, static_cast<uint32_t>(i) & 0xFFFF);
        }
        return true;
    }
    const double fixed = floor(v * 65536.0 + 0.5);
    if (!(fixed >= -2147483648.0 && fixed <= 2147483647.0))
        return false;
    const uint32_t f = static_cast<uint32_t>(static_cast<int32_t>(fixed));
    s.push_back(static_cast<char>(255));
    append16(s, f >> 16);
    append16(s, f & 0xFFFF);
    return true;
}

bool append_numbers(std::string &s, const double *v, size_t n)
{
    for (size_t i = 0; i < n; ++i)
        if (!append_number(s, v[i]))
            return false;
    return true;
}

// Operands per operator written, leaving room for a width before them
// within the 48 of a Type 2 stack.
const size_t kMostOperands = 46;

// One operator with its operands.  An operator with more operands than a
// Type 2 stack holds (a CFF2 program's stack is larger) is written as
// several: stems as several stem operators each counted from 0, a path as
// its lines and curves.
bool append_op_charstring(std::string &s, const Op &op)
{
    if (op.args.size() <= kMostOperands) {
        if (!append_numbers(s, op.args.data(), op.args.size()))
            return false;
        append_op(s, op.code);
        s += op.mask;
        return true;
    }
    if (is_hint(op.code)) {
        // The stems' edges counted from 0, then each run of them again.
        std::vector<double> edges(op.args.size());
        double at = 0;
        for (size_t i = 0; i < op.args.size(); ++i)
            edges[i] = at += op.args[i];
        const unsigned code = op.code == kHintmask || op.code == kCntrmask ? kVstemhm : op.code;
        for (size_t i = 0; i < edges.size(); i += kMostOperands) {
            const size_t end = std::min(edges.size(), i + kMostOperands);
            double previous = 0;
            for (size_t k = i; k < end; ++k) {
                if (!append_number(s, edges[k] - previous))
                    return false;
                previous = edges[k];
            }
            append_op(s, code);
        }
        if (code != op.code) {
            append_op(s, op.code);
            s += op.mask;
        }
        return true;
    }
    std::vector<Segment> pieces;
    if (!segments(op.code, op.args, pieces))
        return false;
    for (size_t i = 0; i < pieces.size();) {
        const int kind = pieces[i].kind;
        const size_t each = kind == 1 ? 2 : 6;
        size_t k = i;
        for (; k < pieces.size() && pieces[k].kind == kind && (k - i + 1) * each <= kMostOperands; ++k)
            if (!append_numbers(s, pieces[k].d, each))
                return false;
        append_op(s, kind == 1 ? kRlineto : kRrcurveto);
        i = k;
    }
    return true;
}

bool width_operator(unsigned code) { return is_hint(code) || is_move(code); }

// The charstring of an Outline: its width (when it has one and its first
// operator may carry it), its operators, endchar.
bool write_charstring(const Outline &o, std::string &s)
{
    s.clear();
    if (o.has_width && (o.ops.empty() || width_operator(o.ops[0].code)) && !append_number(s, o.width))
        return false;
    for (const Op &op : o.ops)
        if (!append_op_charstring(s, op))
            return false;
    s.push_back(static_cast<char>(kEndchar));
    return true;
}

// The point where a glyph's path ends, from its origin.
void end_point(const Outline &o, double &x, double &y)
{
    x = y = 0;
    std::vector<Segment> pieces;
    for (const Op &op : o.ops) {
        if (is_hint(op.code) || !segments(op.code, op.args, pieces))
            continue;
        for (const Segment &p : pieces) {
            const int n = p.kind == 1 ? 2 : p.kind == 2 ? 6 : 2;
            for (int i = 0; i < n; i += 2) {
                x += p.d[i];
                y += p.d[i + 1];
            }
        }
    }
}

// A glyph made of two others by seac as an ordinary glyph: the base glyph's
// path, then the accent's moved by (adx, ady), without the hints of either
// (their stems would overlap and their masks count the other's stems).
bool compose_seac(const Program &p, Interpreter &interpreter, const Outline &seac, Outline &out, std::string &why)
{
    unsigned base_glyph = 0, accent_glyph = 0;
    if (!glyph_of_standard_code(p, seac.accent[2], base_glyph) ||
        !glyph_of_standard_code(p, seac.accent[3], accent_glyph)) {
        why = "a seac component that the font does not have";
        return false;
    }
    Outline base, accent;
    if (!interpreter.run_glyph(base_glyph, base, why) || !interpreter.run_glyph(accent_glyph, accent, why))
        return false;
    if (base.seac || accent.seac) {
        why = "a seac component made by seac";
        return false;
    }
    out = Outline();
    out.has_width = seac.has_width;
    out.width = seac.width;
    for (const Op &op : base.ops)
        if (!is_hint(op.code))
            out.ops.push_back(op);
    // The accent's first move, from where the base ends to its own origin.
    double x = 0, y = 0;
    end_point(base, x, y);
    const double dx = seac.accent[0] - x, dy = seac.accent[1] - y;
    bool moved = false;
    std::vector<Segment> pieces;
    for (const Op &op : accent.ops) {
        if (is_hint(op.code))
            continue;
        if (!moved) {
            moved = true;
            Op move;
            move.code = kRmoveto;
            if (is_move(op.code) && segments(op.code, op.args, pieces)) {
                move.args = {pieces[0].d[0] + dx, pieces[0].d[1] + dy};
                out.ops.push_back(move);
                continue;
            }
            move.args = {dx, dy};
            out.ops.push_back(move);
        }
        out.ops.push_back(op);
    }
    return true;
}

// The subset's glyphs drawn again: each kept glyph's charstring, the Font
// DICTs they use in the order of first use, and each glyph's Font DICT among
// those.
struct SubsetGlyphs {
    std::vector<std::string> charstrings;
    std::vector<unsigned> fds_used;
    std::vector<unsigned> fd_of;
};

// One kept glyph's charstring again, seac composed and the CFF2 width
// added.
bool rewrite_glyph(const Program &p, Interpreter &interpreter, unsigned g, const pdfw_cff_metrics &metrics,
                   std::string &charstring, std::string &why)
{
    Outline o;
    std::string failure;
    if (!interpreter.run_glyph(g, o, failure)) {
        why = "glyph " + std::to_string(g) + ": " + failure;
        return false;
    }
    if (o.seac) {
        Outline composed;
        if (!compose_seac(p, interpreter, o, composed, failure)) {
            why = "glyph " + std::to_string(g) + ": " + failure;
            return false;
        }
        o = composed;
    }
    if (p.cff2 && metrics.advance) {
        o.has_width = true;  // nominalWidthX is 0
        o.width = metrics.advance(g);
    }
    if (!write_charstring(o, charstring)) {
        why = "glyph " + std::to_string(g) + ": a number a charstring cannot hold";
        return false;
    }
    return true;
}

bool rewrite_glyphs(const Program &p, const std::vector<unsigned> &kept, const pdfw_cff_metrics &metrics,
                    SubsetGlyphs &out, std::string &why)
{
    Interpreter interpreter(p);
    out.charstrings.assign(kept.size(), std::string());
    out.fd_of.assign(kept.size(), 0);
    std::vector<int> fd_new(p.fds.size(), -1);
    for (size_t i = 0; i < kept.size(); ++i) {
        const unsigned g = kept[i];
        if (p.fd_of[g] >= p.fds.size()) {
            why = "a glyph without a Font DICT (FDSelect)";
            return false;
        }
        if (!rewrite_glyph(p, interpreter, g, metrics, out.charstrings[i], why))
            return false;
        int &fd = fd_new[p.fd_of[g]];
        if (fd < 0) {
            fd = static_cast<int>(out.fds_used.size());
            out.fds_used.push_back(p.fd_of[g]);
        }
        out.fd_of[i] = static_cast<unsigned>(fd);
    }
    if (out.fds_used.size() > 255) {
        why = "a subset with more than 255 Font DICTs";
        return false;
    }
    return true;
}

// The Top DICT: the ROS first (`adobe` is the string of its registry), the
// entries kept, then the offsets as zeros, from `offsets_at` on.
std::string subset_top_dict(const Program &p, const pdfw_cff_metrics &metrics, int32_t adobe, size_t &offsets_at)
{
    std::string top;
    append_int(top, adobe);
    append_int(top, adobe + 1);
    append_int(top, 0);
    append_op(top, 1230);
    static const unsigned dropped[] = {1230, 1234, 15, 16, 17, 18, 1236, 1237, 13, 14, 1235, 1206, 1238, 24};
    for (const DictEntry &e : p.top_entries)
        if (std::find(std::begin(dropped), std::end(dropped), e.op) == std::end(dropped))
            append_entry(top, p.d, e);
    if (p.cff2 && !find(p.top_entries, 1207) && metrics.units_per_em != 1000 && metrics.units_per_em != 0) {
        // A CFF2 program without FontMatrix is drawn in the units of head.
        const double k = 1.0 / metrics.units_per_em;
        for (double v : {k, 0.0, 0.0, k, 0.0, 0.0})
            v == 0 ? append_int(top, 0) : append_real(top, v);
        append_op(top, 1207);
    }
    append_int(top, static_cast<int32_t>(p.charstrings.count));
    append_op(top, 1234);
    offsets_at = top.size();
    for (unsigned op : {15u, 1237u, 17u, 1236u}) {
        append_int(top, 0);
        append_op(top, op);
    }
    return top;
}

// The Top DICT's offsets, in place of the zeros from `offsets_at` on.
void set_top_offsets(std::string &top, size_t offsets_at, size_t charset_at, size_t fdselect_at, size_t charstrings_at,
                     size_t fdarray_at)
{
    top.resize(offsets_at);
    append_int(top, static_cast<int32_t>(charset_at));
    append_op(top, 15);
    append_int(top, static_cast<int32_t>(fdselect_at));
    append_op(top, 1237);
    append_int(top, static_cast<int32_t>(charstrings_at));
    append_op(top, 17);
    append_int(top, static_cast<int32_t>(fdarray_at));
    append_op(top, 1236);
}

// The charset (the CIDs of glyphs 1 and on) in the smallest of its
// formats: 0 (each CID), 1 and 2 (runs of consecutive CIDs).
std::string subset_charset(const std::vector<unsigned> &kept)
{
    std::string charset(1, 0), runs1(1, 1), runs2(1, 2);
    for (size_t i = 1; i < kept.size(); ++i)
        append16(charset, kept[i]);
    for (size_t i = 1; i < kept.size();) {
        size_t k = i + 1;
        while (k < kept.size() && kept[k] == kept[k - 1] + 1)
            ++k;
        for (size_t at = i; at < k; at += 256) {
            append16(runs1, kept[at]);
            runs1.push_back(static_cast<char>(std::min<size_t>(k - at, 256) - 1));
        }
        append16(runs2, kept[i]);
        append16(runs2, static_cast<uint32_t>(k - i - 1));
        i = k;
    }
    if (kept.size() > 1) {
        if (runs1.size() < charset.size())
            charset = runs1;
        if (runs2.size() < charset.size())
            charset = runs2;
    }
    return charset;
}

// The FDSelect in the smaller of formats 0 and 3.
std::string subset_fdselect(const std::vector<unsigned> &fd_of)
{
    std::string fdselect(1, 0), ranges;
    unsigned range_count = 0;
    for (size_t i = 0; i < fd_of.size(); ++i) {
        fdselect.push_back(static_cast<char>(fd_of[i]));
        if (i == 0 || fd_of[i] != fd_of[i - 1]) {
            append16(ranges, static_cast<uint32_t>(i));
            ranges.push_back(static_cast<char>(fd_of[i]));
            ++range_count;
        }
    }
    if (5 + ranges.size() < fdselect.size()) {
        fdselect.assign(1, 3);
        append16(fdselect, range_count);
        fdselect += ranges;
        append16(fdselect, static_cast<uint32_t>(fd_of.size()));
    }
    return fdselect;
}

// The Font DICTs used and their Private DICTs, which follow the FDArray at
// `fdarray_at`.  The Font DICTs have their final length before the Private
// offsets are known: each ends in an offset written as a 5-byte integer.
bool subset_font_dicts(const Program &p, const std::vector<unsigned> &fds_used, size_t fdarray_at,
                       std::vector<std::string> &font_dicts, std::string &privates, std::string &why)
{
    for (unsigned fd : fds_used) {
        std::string d;
        for (const DictEntry &e : p.fds[fd].entries)
            append_entry(d, p.d, e);
        append_int(d, 0);
        append_int(d, 0);
        append_op(d, 18);
        font_dicts.push_back(d);
    }
    const size_t privates_at = fdarray_at + make_index(font_dicts).size();
    for (size_t i = 0; i < fds_used.size(); ++i) {
        std::string d;
        for (const DictEntry &e : p.fds[fds_used[i]].private_entries)
            append_entry(d, p.d, e);
        std::string &f = font_dicts[i];
        f.resize(f.size() - 11);
        append_int(f, static_cast<int32_t>(d.size()));
        append_int(f, static_cast<int32_t>(privates_at + privates.size()));
        append_op(f, 18);
        privates += d;
    }
    if (privates_at + privates.size() > 0x7FFFFFFF) {
        why = "CFF program too large";
        return false;
    }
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
                            const std::string &name, const pdfw_cff_metrics &metrics, std::string &why)
{
    Program p;
    if (!read_program(cff, size, p, why))
        return std::string();
    const unsigned glyphs = p.charstrings.count;
    // .notdef, then the glyphs kept in their order: CID = glyph index.
    std::vector<unsigned> kept = {0};
    for (unsigned g : keep)
        if (g > 0 && g < glyphs)
            kept.push_back(g);
    SubsetGlyphs subset;
    if (!rewrite_glyphs(p, kept, metrics, subset, why))
        return std::string();

    // The strings, with the registry and ordering of the ROS added.
    std::vector<std::string> strings;
    for (unsigned i = 0; i < p.strings.count; ++i)
        strings.push_back(p.strings.text(i));
    if (strings.size() > 64000 - 391) {
        why = "malformed CFF program";
        return std::string();
    }
    const int32_t adobe = 391 + static_cast<int32_t>(strings.size());
    strings.push_back("Adobe");
    strings.push_back("Identity");

    size_t offsets_at = 0;
    std::string top = subset_top_dict(p, metrics, adobe, offsets_at);
    const std::string charset = subset_charset(kept);
    const std::string fdselect = subset_fdselect(subset.fd_of);
    const std::string charstrings_index = make_index(subset.charstrings);
    const std::string head("\x01\x00\x04\x04", 4);
    const std::string name_index = make_index({name});
    const std::string string_index = make_index(strings);
    const std::string gsubrs = make_index({});
    const size_t top_index_length = make_index({top}).size();
    const size_t charset_at = head.size() + name_index.size() + top_index_length + string_index.size() + gsubrs.size();
    const size_t fdselect_at = charset_at + charset.size();
    const size_t charstrings_at = fdselect_at + fdselect.size();
    const size_t fdarray_at = charstrings_at + charstrings_index.size();
    std::vector<std::string> font_dicts;
    std::string privates;
    if (!subset_font_dicts(p, subset.fds_used, fdarray_at, font_dicts, privates, why))
        return std::string();
    set_top_offsets(top, offsets_at, charset_at, fdselect_at, charstrings_at, fdarray_at);

    std::string out = head + name_index + make_index({top}) + string_index + gsubrs + charset + fdselect +
        charstrings_index + make_index(font_dicts) + privates;
    why.clear();
    return out;
}
