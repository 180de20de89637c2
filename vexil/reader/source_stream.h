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
// it from a new stream over the file (makeSubStream), and each of these
// checks the processor time the thread has spent since the open against the
// reading's time limit.  The same limit bounds the rest of a call's work
// (drawing, writing): its callers check it as they go (checkSoon), and stop
// the reading when their own limits are reached (stop).  A check reads the
// thread's processor time only when some milliseconds of wall time have
// passed since the last reading (the thread cannot have used more processor
// time than that meanwhile), so that it may be made between any two steps of
// work.
//
// One loop of Poppler's reads nothing from the file and so is not cut by
// the time limit: before the first object of an object stream it skips
// characters one by one up to the offset its header gives that object, on
// and on past the end of the data (at the end of a compressed stream the
// decoder answers by itself, and a stream in memory without a call of
// ours).  An offset near 2^63 makes that loop endless; Poppler's own tools
// hang on such a file.  So every stream Poppler is given that it could read
// as an object stream (an /N and a /First in its dictionary) has its header
// read here first, through the same filters; one whose first object would
// lie more than kObjectStreamSlack characters past the end of its data is
// not given to Poppler (acceptStream).  In an encrypted file the
// stream is read as Poppler reads it: decrypted with the key of the object
// it is the data of (the "num gen obj" its fetch starts at) before its
// filters, and one whose header then cannot be read is not given to Poppler
// either.  Whether and with which key Poppler decrypts a stream is asked of
// the cross-reference that is fetching it: the one its dictionary was
// parsed with, alive while the fetch lasts.  (The document's own may be
// gone meanwhile: while Poppler rebuilds a damaged cross-reference during
// the open, the document still names the one it has just freed.)
//
// Poppler reads a mesh shading's data (types 4 to 7) whole, vertex by
// vertex, before anything can look at the time: some 2 microseconds and
// 180 bytes of memory per vertex, so that a small compressed stream may ask
// for minutes and gigabytes.  When the caller draws (countShadingData), such
// a stream's data is read here first, through the same filters (decrypted
// as Poppler decrypts it), and counted: the vertices or patches it can hold
// at the fewest bits each the dictionary allows, at Poppler's measured rates
// (kVertexParseSeconds and the like), against the processor time left and
// kMeshParseMemory.  One that cannot be read within them is not given to
// Poppler; the reading ahead stops as soon as the data passes what they
// allow.
//
// Once the file ended early, the time is up, such a stream was met or the
// caller stopped it, reading is cut: from then on every new stream over the
// file is empty, and a file stream reads nothing more, so that whatever
// Poppler is doing fails quickly and the caller sees the failure
// (SourceState::cut).
#ifndef VEXIL_READER_SOURCE_STREAM_H
#define VEXIL_READER_SOURCE_STREAM_H

#include <Object.h>
#include <Stream.h>

#include <ctime>
#include <map>
#include <memory>

class GooFile;
class XRef;

namespace vexil {

class SourceState {
public:
    // Starts the time limit: `seconds` of processor time from now.
    explicit SourceState(double seconds);
    // Allows `seconds` more.
    void extend(double seconds) { limit_ += seconds; }

    // True once reading is cut (the file ended early, the time is up, an
    // object stream would keep Poppler reading past its end, a mesh
    // shading's data would take Poppler past the limits, or the caller
    // stopped it).
    bool cut() const { return endedEarly_ || timeUp_ || runsOn_ || meshTooCostly_ || stopped_; }
    bool endedEarly() const { return endedEarly_; }
    bool timeUp() const { return timeUp_; }
    bool runsOn() const { return runsOn_; }
    void setEndedEarly() { endedEarly_ = true; }
    // Cuts reading for the rest of the call (the caller's own limit was reached).
    void stop() { stopped_ = true; }
    // Checks a new stream over the file before Poppler reads it: `raw` (the
    // stream's undecoded bytes, taken over) with `dict`, made while parsing
    // the object that begins with `object` (taken over: a stream from the
    // start of the stream Poppler's parser reads, where a fetch has its
    // "num gen obj").  False, and reading cut, when it is an object stream
    // whose first object lies far past its end, or, in an encrypted file,
    // whose decrypted header cannot be read; or when it is the data of a
    // mesh shading that Poppler could not read within the limits.
    bool acceptStream(BaseStream *raw, const Object &dict, BaseStream *object);
    // True when a stream with `dict` could be read as an object stream.
    static bool mayBeObjectStream(const Object &dict)
    {
        return dict.isDict() && !dict.dictLookupNF("N").isNull() && !dict.dictLookupNF("First").isNull();
    }
    // Checks the time limit, reading the thread's processor time when a few
    // milliseconds of wall time have passed since it was last read; false
    // once reading is cut.  Cheap enough to be called between any two steps.
    bool checkSoon()
    {
        struct timespec now;
        clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
        if (now.tv_sec == lastLook_.tv_sec && now.tv_nsec - lastLook_.tv_nsec < kLookNanoseconds)
            return !cut();
        lastLook_ = now;
        return checkTime();
    }
    // Checks the time now; false once reading is cut.
    bool checkTime();
    // Processor seconds left before the time limit; 0 once reading is cut.
    double secondsLeft() const;

    GooFile *file = nullptr;  // the reader's, for a file not read at once; outlives every stream
    Goffset length = 0;  // the file's length when it was opened
    // The data of mesh shadings (streams with /ShadingType) reads as empty:
    // a run that draws nothing needs none of it (the text export).
    bool skipShadingData = false;

    // The data of mesh shadings is read ahead and counted before Poppler
    // reads it (a run that draws them).
    bool countShadingData = false;
    // The type of the mesh shading (4 to 7) whose data a stream with `dict`
    // holds, when such data is counted; else 0.
    int meshShadingType(const Object &dict) const;

    // True when a new stream over the file with `dict` is to be empty
    // (reading is cut, or it is a shading's and shading data is skipped).
    bool emptyStream(const Object &dict);

private:
    // The data of the stream `raw` (taken over) with `dict`, through its
    // filters, as Poppler will read it: decrypted (`decrypted` set) when
    // Poppler decrypts it, with the key of the object parsed from `object`
    // (taken over).  Null when it does not parse as a stream.
    static Object decodedStream(XRef *xref, BaseStream *raw, const Object &dict, BaseStream *object, bool *decrypted);
    // True when Poppler can read the mesh shading that `data` (decoded)
    // with `dict` holds within the time left and kMeshParseMemory; `start`
    // is where the stream's data begins in the file.
    bool meshFits(Stream *data, const Object &dict, Goffset start);

    // Wall time between two readings of the processor time.
    static constexpr long kLookNanoseconds = 5000000;

    double limit_;
    struct timespec started_ = {};
    struct timespec lastLook_ = {};  // CLOCK_MONOTONIC_COARSE at the last reading
    bool endedEarly_ = false;
    bool timeUp_ = false;
    bool runsOn_ = false;
    bool meshTooCostly_ = false;
    bool stopped_ = false;
    bool checking_ = false;  // acceptStream is reading a stream ahead
    std::map<Goffset, double> meshLengths_;  // decoded lengths of the meshes read ahead, by where their data begins
};

// How many characters past the end of its data Poppler may be sent to skip
// before the first object of an object stream (each a call that returns at
// once: some milliseconds in all).
constexpr Goffset kObjectStreamSlack = Goffset(1) << 20;

// Poppler's reading of a mesh shading's data, measured on an 8-core x86-64
// server (Debian 12, Poppler 22.12, GfxShading::parse of test meshes, in
// processor time): 1.8 us per vertex of a free-form mesh (2 million in
// 3.6 s), 2.0 us of a lattice (1 million in 2.0 s, with its triangles),
// 22 us per Coons patch (100,000 in 2.2 s; 16 us a tensor-product one);
// at its peak 164 and 180 bytes per vertex and 1.7 KB per patch (the
// arrays grow by doubling).  The larger of each is taken.
constexpr double kVertexParseSeconds = 2.0e-6;
constexpr double kPatchParseSeconds = 22e-6;
constexpr double kVertexParseBytes = 180;
constexpr double kPatchParseBytes = 1700;
// The most memory Poppler may take for one mesh shading's data (some
// 6 million vertices).
constexpr double kMeshParseMemory = 1024.0 * 1024 * 1024;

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
