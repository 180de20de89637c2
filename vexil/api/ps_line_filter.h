// ps_line_filter.h - the PostScript tool's output filter.
//
// Gives the PostScript device's output this library's own header line and
// prolog names on its way to the file: the line after the first header line
// ("%!PS-Adobe-3.0...") is "%Version: 1.00" (the device's own "%Produced by"
// line is dropped), the procset resource is "w593" version "1.00" with a
// blank rights notice, and the prolog's dictionary is w593.  Only whole
// lines of at most kMaxFilteredLine characters that match exactly are
// changed (they lose a carriage return before their line feed, and end at a
// NUL byte in them); longer lines, so embedded font and image data, pass
// through untouched, as does a last line without its line end.
//
// The output is collected in blocks of kOutputBlock bytes and written a
// block at a time through pdfw_fwrite (the device hands it on in pieces of
// a line or less); a write that falls short is remembered, and so is a block
// that the run's limits refuse (conv::RunLimits::spend): nothing more is
// written after either.
#ifndef VEXIL_API_PS_LINE_FILTER_H
#define VEXIL_API_PS_LINE_FILTER_H

#include <stdio.h>

#include <memory>
#include <string>

namespace vexil {

namespace conv {
class RunLimits;
}

class PsLineFilter {
public:
    static constexpr size_t kMaxFilteredLine = 96;
    static constexpr size_t kOutputBlock = 64 * 1024;

    // `limits` (may be null) counts what is written against the run's output limit.
    explicit PsLineFilter(FILE *file, conv::RunLimits *limits = nullptr);
    PsLineFilter(const PsLineFilter &) = delete;
    PsLineFilter &operator=(const PsLineFilter &) = delete;

    // The device's output function; stream is the filter.
    static void output(void *stream, const char *data, size_t len);

    void write(const char *data, size_t len);
    // Writes out what is left; the filter takes no more output after it.
    void finish();
    // True once a write fell short or the limits refused one.
    bool failed() const { return failed_; }

private:
    void append(const char *data, size_t len);
    void putLine(const char *text, size_t len);
    void putLine(const std::string &text) { putLine(text.data(), text.size()); }
    void writeOut(const char *data, size_t len);
    void line(size_t start);

    FILE *file_;
    conv::RunLimits *limits_;
    std::unique_ptr<char[]> block_;
    size_t used_ = 0;  // bytes in the block
    size_t lineStart_ = 0;  // where the line being collected begins in it
    bool passthrough_ = false;
    bool headerSeen_ = false;
    bool expectRights_ = false;
    bool failed_ = false;
    long lines_ = 0;
};

}  // namespace vexil

#endif
