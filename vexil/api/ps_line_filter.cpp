// ps_line_filter.cpp - the PostScript tool's output filter (ps_line_filter.h).
#include "api/ps_line_filter.h"

#include "api/conversion_internal.h"
#include "pdfw_document_seam.h"

#include <string.h>

namespace vexil {

namespace {

const char kVersionText[] = "1.00";

// A line still open and the next piece of it always fit in a block.
static_assert(PsLineFilter::kOutputBlock >= 2 * (PsLineFilter::kMaxFilteredLine + 1), "output block too small");

bool startsWith(const char *text, size_t len, const char *prefix)
{
    size_t n = strlen(prefix);
    return len >= n && memcmp(text, prefix, n) == 0;
}

bool equals(const char *text, size_t len, const char *other)
{
    return len == strlen(other) && memcmp(text, other, len) == 0;
}

}  // namespace

PsLineFilter::PsLineFilter(FILE *file, conv::RunLimits *limits)
    : file_(file), limits_(limits), block_(new char[kOutputBlock])
{
}

void PsLineFilter::output(void *stream, const char *data, size_t len)
{
    static_cast<PsLineFilter *>(stream)->write(data, len);
}

void PsLineFilter::write(const char *data, size_t len)
{
    const char *p = data;
    const char *end = data + len;
    while (p < end) {
        size_t left = (size_t)(end - p);
        if (passthrough_) {
            // The rest of an overlong line goes out as it comes.
            const char *eol = static_cast<const char *>(memchr(p, '\n', left));
            size_t take = eol ? (size_t)(eol + 1 - p) : left;
            append(p, take);
            p += take;
            lineStart_ = used_;
            if (eol) {
                passthrough_ = false;
                ++lines_;
            }
            continue;
        }
        // A line is examined when its line end comes within
        // kMaxFilteredLine + 1 bytes of its start; it is collected whole in
        // the block until then.
        size_t room = kMaxFilteredLine + 1 - (used_ - lineStart_);
        size_t scan = left < room ? left : room;
        const char *eol = static_cast<const char *>(memchr(p, '\n', scan));
        size_t take = eol ? (size_t)(eol + 1 - p) : scan;
        append(p, take);
        p += take;
        if (eol) {
            line(lineStart_);
            lineStart_ = used_;
        } else if (used_ - lineStart_ > kMaxFilteredLine) {
            passthrough_ = true;  // what came of it stays as it is
            lineStart_ = used_;
        }
    }
}

void PsLineFilter::finish()
{
    writeOut(block_.get(), used_);
    used_ = lineStart_ = 0;
}

// Adds bytes to the block.  A full block is written out up to the line still
// open, which moves to the block's start.
void PsLineFilter::append(const char *data, size_t len)
{
    if (used_ + len > kOutputBlock) {
        writeOut(block_.get(), lineStart_);
        memmove(block_.get(), block_.get() + lineStart_, used_ - lineStart_);
        used_ -= lineStart_;
        lineStart_ = 0;
        if (used_ + len > kOutputBlock) {
            // Only a passed-through piece is this long; nothing is open.
            writeOut(block_.get(), used_);
            used_ = lineStart_ = 0;
            writeOut(data, len);
            return;
        }
    }
    memcpy(block_.get() + used_, data, len);
    used_ += len;
}

void PsLineFilter::putLine(const char *text, size_t len)
{
    append(text, len);
    append("\n", 1);
}

void PsLineFilter::writeOut(const char *data, size_t len)
{
    if (failed_ || !len)
        return;
    if ((limits_ && !limits_->spend(len)) || pdfw_fwrite(data, len, file_) != len)
        failed_ = true;
}

// The whole line at block_[start, used_), its line feed last, stays as it
// came or is replaced there.
void PsLineFilter::line(size_t start)
{
    ++lines_;
    const char *data = block_.get() + start;
    size_t len = used_ - start;
    size_t n = len - 1;
    if (n && data[n - 1] == '\r')
        --n;
    const char *nul = static_cast<const char *>(memchr(data, '\0', n));
    size_t kept = nul ? (size_t)(nul - data) : n;
    const char *replacement = nullptr;
    if (lines_ == 1) {
        headerSeen_ = startsWith(data, n, "%!PS-Adobe-3.0");
    } else if (lines_ == 2 && headerSeen_) {
        // The version line comes first; the device's own is dropped.
        std::string text(data, kept);
        bool own = startsWith(data, n, "%Produced by");
        used_ = start;
        putLine(std::string("%Version: ") + kVersionText);
        if (!own)
            putLine(text);
        return;
    } else if (data[0] == '%' && startsWith(data, n, "%%BeginResource: procset xpdf ")) {
        used_ = start;
        putLine(std::string("%%BeginResource: procset w593 ") + kVersionText + " 0");
        expectRights_ = true;
        return;
    } else {
        bool rights = expectRights_;
        expectRights_ = false;
        if (rights && startsWith(data, n, "%%Copyright:"))
            replacement = "%%Copyright:                ";
        else if (equals(data, n, "/xpdf 75 dict def xpdf begin"))
            replacement = "/w593 75 dict def w593 begin";
        else if (equals(data, n, "xpdf begin"))
            replacement = "w593 begin";
        else if (equals(data, n, "xpdf end begin dup begin"))
            replacement = "w593 end begin dup begin";
        else if (equals(data, n, "begin xpdf begin"))
            replacement = "begin w593 begin";
    }
    if (replacement) {
        used_ = start;
        putLine(replacement, strlen(replacement));
    } else if (kept + 1 != len) {
        // The kept text is already in place.
        used_ = start + kept;
        append("\n", 1);
    }
}

}  // namespace vexil
