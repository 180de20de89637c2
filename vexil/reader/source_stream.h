// source_stream.h - Poppler's base streams over a source file, with a bound
// on how long the file is read and a guard against a file that changes.
//
// Poppler's own file stream reads up to the end the file has now: a file cut
// short while it is read looks to it like a damaged one, which it then
// rebuilds by scanning, and a conversion goes on with what is left.  The
// streams here read no further than the length the file had when it was
// opened; a read that comes back short before that length means the file
// ended early.
//
// Some damaged cross-references send Poppler round in circles, fetching the
// same objects again and again without end.  Every fetch of an object parses
// it from a new stream over the file (makeSubStream): each of these is
// counted, and every 64th checks the processor time the thread has spent
// since the open against the reading's time limit.
//
// Once the file ended early or the time is up, reading is cut: from then on
// every new stream over the file is empty, and a file stream reads nothing
// more, so that whatever Poppler is doing fails quickly and the caller sees
// the failure (SourceState::cut).
#ifndef VEXIL_READER_SOURCE_STREAM_H
#define VEXIL_READER_SOURCE_STREAM_H

#include <Object.h>
#include <Stream.h>

#include <ctime>
#include <memory>

class GooFile;

namespace vexil {

class SourceState {
public:
    // Starts the time limit: `seconds` of processor time from now.
    explicit SourceState(double seconds);
    // Allows `seconds` more.
    void extend(double seconds) { limit_ += seconds; }

    // True once reading is cut (the file ended early or the time is up).
    bool cut() const { return endedEarly_ || timeUp_; }
    bool endedEarly() const { return endedEarly_; }
    bool timeUp() const { return timeUp_; }
    void setEndedEarly() { endedEarly_ = true; }
    // Counts one more step of reading; false once reading is cut.
    bool step()
    {
        if ((++steps_ & 63) == 0)
            checkTime();
        return !cut();
    }
    // Checks the time now; false once reading is cut.
    bool checkTime();

    GooFile *file = nullptr;  // the reader's, for a file not read at once; outlives every stream
    Goffset length = 0;  // the file's length when it was opened

private:
    double limit_;
    struct timespec started_ = {};
    unsigned steps_ = 0;
    bool endedEarly_ = false;
    bool timeUp_ = false;
};

// A file read at once into memory (the bytes stay the reader's).
class SourceMemStream : public BaseMemStream<const char> {
public:
    SourceMemStream(std::shared_ptr<SourceState> state, const char *bytes, Goffset start, Goffset length,
                    Object &&dict);
    ~SourceMemStream() override;
    BaseStream *copy() override;
    Stream *makeSubStream(Goffset start, bool limited, Goffset length, Object &&dict) override;

private:
    std::shared_ptr<SourceState> state_;
};

// A file read as it is needed, through positioned reads.
class SourceFileStream : public BaseStream {
public:
    SourceFileStream(std::shared_ptr<SourceState> state, Goffset start, bool limited, Goffset length, Object &&dict);
    ~SourceFileStream() override;

    BaseStream *copy() override;
    Stream *makeSubStream(Goffset start, bool limited, Goffset length, Object &&dict) override;
    StreamKind getKind() const override { return strWeird; }
    void reset() override;
    int getChar() override { return (bufPtr_ >= bufEnd_ && !fillBuf()) ? EOF : (*bufPtr_++ & 0xff); }
    int lookChar() override { return (bufPtr_ >= bufEnd_ && !fillBuf()) ? EOF : (*bufPtr_ & 0xff); }
    Goffset getPos() override { return bufPos_ + (bufPtr_ - buf_); }
    void setPos(Goffset pos, int dir = 0) override;
    Goffset getStart() override { return start_; }
    void moveStart(Goffset delta) override;
    int getUnfilteredChar() override { return getChar(); }
    void unfilteredReset() override { reset(); }

private:
    bool fillBuf();
    bool hasGetChars() override { return true; }
    int getChars(int nChars, unsigned char *buffer) override;

    static constexpr int kBufferSize = 4096;
    std::shared_ptr<SourceState> state_;
    Goffset start_;
    bool limited_;
    char buf_[kBufferSize];
    char *bufPtr_;
    char *bufEnd_;
    Goffset bufPos_;
};

}  // namespace vexil

#endif
