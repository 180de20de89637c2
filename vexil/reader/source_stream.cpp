// source_stream.cpp - base streams over a source file: the reading's time limit, reads up to the length the file had
// when opened.
#include "reader/source_stream.h"

#include <Dict.h>
#include <Parser.h>
#include <XRef.h>
#include <goo/gfile.h>

#include <cstring>
#include <memory>
#include <utility>

namespace vexil {

namespace {

double secondsBetween(const struct timespec &from, const struct timespec &to)
{
    return static_cast<double>(to.tv_sec - from.tv_sec) + static_cast<double>(to.tv_nsec - from.tv_nsec) / 1e9;
}

}  // namespace

SourceState::SourceState(double seconds) : limit_(seconds) { clock_gettime(CLOCK_THREAD_CPUTIME_ID, &started_); }

bool SourceState::checkTime()
{
    if (!timeUp_) {
        struct timespec now;
        if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) == 0 && secondsBetween(started_, now) > limit_)
            timeUp_ = true;
    }
    return !cut();
}

double SourceState::secondsLeft() const
{
    struct timespec now;
    if (cut() || clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now) != 0)
        return 0;
    const double left = limit_ - secondsBetween(started_, now);
    return left > 0 ? left : 0;
}

bool SourceState::emptyStream(const Object &dict)
{
    return !checkSoon() || (skipShadingData && dict.isDict() && dict.getDict()->hasKey("ShadingType"));
}

namespace {

// The steps of Poppler's object stream from the header on, over `decoded`
// (the stream's data through its filters, reset): the first object's
// number and offset from a header `first` characters long, the rest of the
// header passed over, then characters up to the offset.
bool headerRunsOn(Stream *decoded, Goffset first, bool unreadable)
{
    Goffset offset = 0;
    {
        auto *header = new EmbedStream(decoded, Object(objNull), true, first);
        Parser parser(nullptr, header, false);  // takes over header
        Object num = parser.getObj();
        Object off = parser.getObj();
        if (!num.isInt() || !(off.isInt() || off.isInt64()))
            return unreadable;
        offset = off.isInt() ? off.getInt() : off.getInt64();
        if (offset < 0)
            return unreadable;
        while (header->getChar() != EOF) { }
    }
    Goffset pos = first;
    while (pos < offset && decoded->getChar() != EOF)
        ++pos;
    return offset - pos > kObjectStreamSlack;
}

// /N and /First as Poppler's object stream takes them; false when it would
// not read the stream at all.
bool objectStreamFirst(const Object &dict, Goffset *first)
{
    Dict *d = dict.getDict();
    Object n = d->lookup("N");
    Object firstObj = d->lookup("First");
    if (!n.isInt() || n.getInt() <= 0 || !(firstObj.isInt() || firstObj.isInt64()))
        return false;
    *first = firstObj.isInt() ? firstObj.getInt() : firstObj.getInt64();
    return *first >= 0;
}

// A positive integer entry of `d`, or `otherwise`.
int positiveEntry(Dict *d, const char *key, int otherwise)
{
    Object value = d->lookup(key);
    return value.isInt() && value.getInt() > 0 ? value.getInt() : otherwise;
}

// The fewest bits of a mesh shading's data that Poppler turns into one
// vertex (types 4 and 5) or one patch (6 and 7).  Where the dictionary
// leaves room for doubt (a colour space not named outright) the smaller
// number is taken: more vertices are counted, never fewer.
long long meshElementBits(int type, Dict *d)
{
    const long long coordinate = positiveEntry(d, "BitsPerCoordinate", 1);
    const long long component = positiveEntry(d, "BitsPerComponent", 1);
    const long long flag = type == 5 ? 0 : positiveEntry(d, "BitsPerFlag", 1);
    long long comps = 1;
    if (!d->hasKey("Function")) {
        Object space = d->lookup("ColorSpace");
        if (space.isName("DeviceRGB") || space.isName("RGB"))
            comps = 3;
        else if (space.isName("DeviceCMYK") || space.isName("CMYK"))
            comps = 4;
    }
    const long long colour = comps * component;
    switch (type) {
    case 4:
    case 5:
        return flag + 2 * coordinate + colour;
    case 6:  // a patch sharing a side with the one before: 8 points and 2 colours
        return flag + 16 * coordinate + 2 * colour;
    default:  // 12 points and 2 colours
        return flag + 24 * coordinate + 2 * colour;
    }
}

}  // namespace

int SourceState::meshShadingType(const Object &dict) const
{
    if (!countShadingData || !dict.isDict())
        return 0;
    Object type = dict.getDict()->lookup("ShadingType");
    return type.isInt() && type.getInt() >= 4 && type.getInt() <= 7 ? type.getInt() : 0;
}

bool SourceState::meshFits(Stream *data, const Object &dict, Goffset start)
{
    const int type = meshShadingType(dict);
    const bool triangles = type <= 5;
    const double seconds = triangles ? kVertexParseSeconds : kPatchParseSeconds;
    const double bytes = triangles ? kVertexParseBytes : kPatchParseBytes;
    // The most vertices or patches Poppler may read within the time left
    // and the memory cap, and the decoded bytes that hold no more of them.
    double most = secondsLeft() / seconds;
    if (most > kMeshParseMemory / bytes)
        most = kMeshParseMemory / bytes;
    const double allowed = most * static_cast<double>(meshElementBits(type, dict.getDict())) / 8 + 1;
    // PostScript reads each mesh twice (the scan for transparency, then the
    // drawing): the length found the first time is kept.
    const auto known = meshLengths_.find(start);
    if (known != meshLengths_.end())
        return known->second <= allowed;
    data->reset();
    unsigned char block[16384];
    double read = 0;
    int got;
    while ((got = data->doGetChars(sizeof block, block)) > 0) {
        read += got;
        if (read > allowed || !checkSoon())
            return false;
    }
    meshLengths_[start] = read;
    return true;
}

bool SourceState::acceptStream(BaseStream *raw, const Object &dict, BaseStream *object)
{
    std::unique_ptr<BaseStream> objectStart(object);
    if (checking_) {
        // A stream met while a stream is read ahead (a filter's parameters,
        // or the stream itself made again to be decrypted): it is checked
        // when it is itself read.
        delete raw;
        return true;
    }
    checking_ = true;
    // The cross-reference fetching the stream (none while a cross-reference
    // is being read: nothing is decrypted then).
    XRef *xref = dict.isDict() ? dict.getDict()->getXRef() : nullptr;
    const Goffset start = raw->getStart();
    bool decrypted = false;
    Object data = decodedStream(xref, raw, dict, objectStart.release(), &decrypted);
    Goffset first = 0;
    if (data.isStream() && objectStreamFirst(*data.getStream()->getDictObject(), &first)) {
        data.getStream()->reset();
        // Decrypted as Poppler decrypts it, a header that does not read is
        // a damaged or hostile stream, not one of ours misread.
        if (headerRunsOn(data.getStream(), first, decrypted))
            runsOn_ = true;
    }
    // (A stream may claim to be both: each reading of it is checked.)
    if (!runsOn_ && data.isStream() && meshShadingType(dict) != 0 && !meshFits(data.getStream(), dict, start))
        meshTooCostly_ = true;
    checking_ = false;
    return !cut();
}

Object SourceState::decodedStream(XRef *xref, BaseStream *raw, const Object &dict, BaseStream *object, bool *decrypted)
{
    std::unique_ptr<BaseStream> rawData(raw);
    *decrypted = false;
    if (!dict.isDict())
        return Object(objNull);
    std::unique_ptr<BaseStream> objectStart(object);
    if (xref && xref->isEncrypted()) {
        // Poppler decrypts the data of a stream it fetches through the
        // cross-reference, with the key of the object (the "num gen obj" the
        // fetch parses first), unless the entry is marked as stored
        // unencrypted.  The object is parsed again here the same way, with
        // the file's key, so that Poppler itself makes the decrypting stream
        // and its filters (the stream made again meanwhile passes:
        // checking_ is set).
        Parser parser(xref, objectStart.release(), true);  // takes over the stream
        Object num = parser.getObj();
        Object gen = parser.getObj();
        Object cmd = parser.getObj();
        if (num.isInt() && num.getInt() >= 0 && num.getInt() < xref->getNumObjects() && gen.isInt() && cmd.isCmd() &&
            strncmp(cmd.getCmd(), "obj", 3) == 0) {
            const XRefEntry *entry = xref->getEntry(num.getInt(), false);
            if (entry->type == xrefEntryUncompressed && !entry->getFlag(XRefEntry::Unencrypted)) {
                unsigned char *key = nullptr;
                CryptAlgorithm algorithm = cryptRC4;
                int keyLength = 0;
                xref->getEncryptionParameters(&key, &algorithm, &keyLength);
                // Poppler marks the object as being parsed (it is: the
                // stream is made for it now) and refuses to make its stream
                // again while it is; the mark is lifted for the parse here
                // and put back.  The entry is looked up again afterwards:
                // the parse may fetch (an indirect /Length), and a fetch
                // that finds the table damaged rebuilds it in a new block.
                const bool parsing = entry->getFlag(XRefEntry::Parsing);
                xref->getEntry(num.getInt(), false)->setFlag(XRefEntry::Parsing, false);
                Object obj = parser.getObj(false, key, algorithm, keyLength, num.getInt(), gen.getInt());
                xref->getEntry(num.getInt(), false)->setFlag(XRefEntry::Parsing, parsing);
                *decrypted = true;
                return obj;
            }
        }
        // Not a fetch, or stored unencrypted: Poppler does not decrypt it.
    }
    Stream *filtered = rawData.release()->addFilters(dict.getDict());
    return Object(filtered);
}

SourceMemStream::SourceMemStream(std::shared_ptr<SourceState> state, const char *bytes, Goffset start, Goffset length,
                                 Object &&dict)
    : BaseMemStream<const char>(bytes, start, length, std::move(dict)), state_(std::move(state))
{
}

SourceMemStream::~SourceMemStream() = default;

BaseStream *SourceMemStream::copy() { return new SourceMemStream(state_, buf, getStart(), length, dict.copy()); }

Stream *SourceMemStream::makeSubStream(Goffset start, bool limited, Goffset length, Object &&dict)
{
    if (state_->emptyStream(dict))
        return new SourceMemStream(state_, buf, start, 0, std::move(dict));
    Goffset end = getStart() + this->length;
    Goffset newLength = !limited || start + length > end ? end - start : length;
    if ((SourceState::mayBeObjectStream(dict) || state_->meshShadingType(dict) != 0) &&
        !state_->acceptStream(new SourceMemStream(state_, buf, start, newLength, dict.copy()), dict,
                              new SourceMemStream(state_, buf, getStart(), end - getStart(), Object(objNull))))
        return new SourceMemStream(state_, buf, start, 0, std::move(dict));
    return new SourceMemStream(state_, buf, start, newLength, std::move(dict));
}

SourceFileStream::SourceFileStream(std::shared_ptr<SourceState> state, Goffset start, bool limited, Goffset length,
                                   Object &&dict)
    : BaseStream(std::move(dict), length)
    , state_(std::move(state))
    , start_(start)
    , limited_(limited)
    , bufPtr_(buf_)
    , bufEnd_(buf_)
    , bufPos_(start)
{
}

SourceFileStream::~SourceFileStream() = default;

BaseStream *SourceFileStream::copy() { return new SourceFileStream(state_, start_, limited_, length, dict.copy()); }

Stream *SourceFileStream::makeSubStream(Goffset start, bool limited, Goffset length, Object &&dict)
{
    if (state_->emptyStream(dict))
        return new SourceFileStream(state_, start, true, 0, std::move(dict));
    if ((SourceState::mayBeObjectStream(dict) || state_->meshShadingType(dict) != 0) &&
        !state_->acceptStream(new SourceFileStream(state_, start, limited, length, dict.copy()), dict,
                              new SourceFileStream(state_, start_, false, 0, Object(objNull))))
        return new SourceFileStream(state_, start, true, 0, std::move(dict));
    return new SourceFileStream(state_, start, limited, length, std::move(dict));
}

void SourceFileStream::reset()
{
    bufPtr_ = bufEnd_ = buf_;
    bufPos_ = start_;
}

void SourceFileStream::setPos(Goffset pos, int dir)
{
    if (dir >= 0) {
        bufPos_ = pos;
    } else {
        // From the end of the file as it was opened.
        if (pos > state_->length)
            pos = state_->length;
        bufPos_ = state_->length - pos;
    }
    bufPtr_ = bufEnd_ = buf_;
}

void SourceFileStream::moveStart(Goffset delta)
{
    start_ += delta;
    bufPtr_ = bufEnd_ = buf_;
    bufPos_ = start_;
}

bool SourceFileStream::fillBuf()
{
    bufPos_ += bufEnd_ - buf_;
    bufPtr_ = bufEnd_ = buf_;
    if (state_->cut() || bufPos_ < 0)
        return false;
    Goffset end = state_->length;
    if (limited_ && start_ + length < end)
        end = start_ + length;
    if (bufPos_ >= end)
        return false;
    Goffset want = end - bufPos_;
    if (want > kBufferSize)
        want = kBufferSize;
    int got = state_->file->read(buf_, static_cast<int>(want), bufPos_);
    if (got != want) {
        // Shorter than it was when opened: nothing more is read from it.
        state_->setEndedEarly();
        return false;
    }
    bufEnd_ = buf_ + got;
    return true;
}

int SourceFileStream::getChars(int nChars, unsigned char *buffer)
{
    int n = 0;
    while (n < nChars) {
        if (bufPtr_ >= bufEnd_ && !fillBuf())
            break;
        int m = static_cast<int>(bufEnd_ - bufPtr_);
        if (m > nChars - n)
            m = nChars - n;
        memcpy(buffer + n, bufPtr_, static_cast<size_t>(m));
        bufPtr_ += m;
        n += m;
    }
    return n;
}

}  // namespace vexil
