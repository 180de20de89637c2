// pdf_reader.cpp - PdfReader: Poppler's PDFDoc over a file we own.
#include "reader/pdf_reader.h"

#include "reader/reader_globals.h"
#include "reader/source_stream.h"

#include <Catalog.h>
#include <Error.h>
#include <GlobalParams.h>
#include <PDFDoc.h>
#include <Parser.h>
#include <Stream.h>
#include <XRef.h>
#include <goo/GooString.h>
#include <goo/gfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>

namespace vexil {

namespace {

// Files up to this size are read into memory at once (see the constructor).
constexpr Goffset kWholeFileLimit = Goffset(32) << 20;

void quietErrors(ErrorCategory, Goffset, const char *) { }

// The reading's time limit: VEXIL_READ_SECONDS seconds of processor time
// (30 unless set) for the open, as much again for every MiB of the file,
// and a third of it for every page.
double readSeconds()
{
    const char *text = getenv("VEXIL_READ_SECONDS");
    double seconds = text ? strtod(text, nullptr) : 0;
    return seconds > 0 && std::isfinite(seconds) ? seconds : 30;
}

// Opens name only when it is a regular file, with its status then in *st.
// The open itself does not block: opening a FIFO for reading waits for a
// writer (for ever when there is none), and a device may wait as long.
FILE *openRegularFile(const std::string &name, bool forUpdate, struct stat *st)
{
    int fd = open(name.c_str(), (forUpdate ? O_RDWR : O_RDONLY) | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    int flags = 0;
    FILE *f = nullptr;
    if (fstat(fd, st) == 0 && S_ISREG(st->st_mode) && (flags = fcntl(fd, F_GETFL)) != -1 &&
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0)
        f = fdopen(fd, forUpdate ? "r+b" : "rb");
    if (!f)
        close(fd);
    return f;
}

std::optional<GooString> password(const char *text)
{
    if (!text)
        return std::nullopt;
    return GooString(text);
}

}  // namespace

PdfReader::PdfReader(const char *fileName, const char *ownerPassword, const char *userPassword, void * /*gui*/,
                     int openMode, int *progress, bool forUpdate)
    : openMode_(openMode), forUpdate_(forUpdate), progress_(progress)
{
    acquireReaderGlobals();
    globals_ = true;
    setErrorCallback(quietErrors);
    setProgress(3);
    if (!fileName || !*fileName) {
        openError_ = PDF_READER_ERR_OPEN_FILE;
        return;
    }
    fileName_ = fileName;
    // Only the file named is opened.  Retrying the name in lower and upper
    // case would, on a case-sensitive file system, open and change another
    // file than the caller's.
    file_.reset(openRegularFile(fileName_, forUpdate_, &opened_));
    if (!file_) {
        openError_ = PDF_READER_ERR_OPEN_FILE;
        return;
    }
    const double seconds = readSeconds();
    source_ = std::make_shared<SourceState>(seconds * (1 + static_cast<double>(opened_.st_size) / (1 << 20)));
    // The update writer hands its own large blocks to the stream: unbuffered,
    // a failed write shows at once, and nothing is left in a stdio buffer to
    // reach the file after a failed update was cut off again.
    if (forUpdate_)
        setvbuf(file_.get(), nullptr, _IONBF, 0);
    int fd = dup(fileno(file_.get()));
    if (fd < 0) {
        openError_ = PDF_READER_ERR_OPEN_FILE;
        return;
    }
    gooFile_ = GooFile::open(fd);
    if (!gooFile_) {
        close(fd);
        openError_ = PDF_READER_ERR_OPEN_FILE;
        return;
    }
    // Poppler reads through positioned reads on its own descriptor; the
    // stdio stream's position belongs to the update writer.
    // Poppler sees the file as it was when opened: the update appends after it.
    Goffset length = gooFile_->size();
    if (length != opened_.st_size) {
        openError_ = PDF_READER_ERR_OPEN_FILE;  // changed since the open a moment ago
        return;
    }
    BaseStream *stream = nullptr;
    // Poppler's file stream makes a system call for every 256 bytes, and an
    // object is read again each time it is fetched: a file of up to
    // kWholeFileLimit bytes is read at once and parsed from memory (the same
    // bytes; the update still writes through file_).
    if (length > 0 && length <= kWholeFileLimit) {
        contents_.reset(new (std::nothrow) char[static_cast<size_t>(length)]);
        if (contents_) {
            if (gooFile_->read(contents_.get(), static_cast<int>(length), 0) != length) {
                // Shorter than a moment ago: the file is being changed.
                contents_.reset();
                source_->setEndedEarly();
                openError_ = PDF_READER_ERR_OPEN_FILE;
                return;
            }
            stream = new SourceMemStream(source_, contents_.get(), 0, length, Object(objNull));
            contentsLength_ = length;
        }
    }
    source_->file = gooFile_.get();
    source_->length = length;
    if (!stream)
        stream = new SourceFileStream(source_, 0, true, length, Object(objNull));
    doc_ = std::make_unique<PDFDoc>(stream, password(ownerPassword), password(userPassword), nullptr,
                                    [this]() { reconstructed_ = true; });
    if (!doc_->isOk() || !openedWhole())
        return;
    setProgress(5);
    findLastXRef();
    readSecurity();
    setProgress(7);
    // Each page may take its share of time to draw (as many pages as the
    // file has room for: a page object takes some 32 bytes at least).
    source_->extend(seconds / 3 * std::min<double>(getNumPages(), 1 + opened_.st_size / 32));
    if (openMode_ != 1)
        buildPageTable();
    openedWhole();
}

bool PdfReader::openedWhole()
{
    // Reading cut short during the open leaves no document to work on.
    if (!source_->cut())
        return true;
    pageTreeNodes_.clear();
    doc_.reset();
    openError_ = PDF_READER_ERR_OPEN_FILE;
    return false;
}

PdfReader::~PdfReader()
{
    pageTreeNodes_.clear();  // objects of the document: gone before it
    doc_.reset();
    gooFile_.reset();
    file_.reset();  // the only close of the shared stream
    if (globals_)
        releaseReaderGlobals();
}

bool PdfReader::isOk() const { return doc_ && doc_->isOk(); }

bool PdfReader::readCut() const { return source_ && source_->cut(); }

bool PdfReader::withinLimits() const { return source_ && source_->checkSoon(); }

double PdfReader::secondsLeft() const { return source_ ? source_->secondsLeft() : 0; }

void PdfReader::stopReading()
{
    if (source_)
        source_->stop();
}

void PdfReader::skipShadingData()
{
    if (source_)
        source_->skipShadingData = true;
}

void PdfReader::countShadingData()
{
    if (source_)
        source_->countShadingData = true;
}

bool PdfReader::sourceUnchanged() const
{
    if (!file_ || !source_ || source_->cut())
        return false;
    struct stat now;
    return fstat(fileno(file_.get()), &now) == 0 && now.st_size == opened_.st_size &&
        now.st_mtim.tv_sec == opened_.st_mtim.tv_sec && now.st_mtim.tv_nsec == opened_.st_mtim.tv_nsec;
}

int PdfReader::getErrorCode() const
{
    if (openError_)
        return openError_;
    if (!doc_)
        return PDF_READER_ERR_OPEN_FILE;
    return doc_->isOk() ? 0 : doc_->getErrorCode();
}

XRef *PdfReader::getXRef() const { return isOk() ? doc_->getXRef() : nullptr; }
Catalog *PdfReader::getCatalog() const { return isOk() ? doc_->getCatalog() : nullptr; }
// The page tree's count, which the catalog checks against the number of
// objects.  Poppler's document count takes a linearization dictionary's /N
// at its word: a file of a few hundred bytes could claim two billion pages,
// and every loop over them would run for hours.
int PdfReader::getNumPages() const { return isOk() ? doc_->getCatalog()->getNumPages() : 0; }

const Object &PdfReader::pageTreeNode(Ref ref)
{
    static const Object none(objNull);
    XRef *xref = getXRef();
    if (!xref)
        return none;
    auto found = pageTreeNodes_.find({ref.num, ref.gen});
    if (found == pageTreeNodes_.end())
        found = pageTreeNodes_.emplace(std::make_pair(ref.num, ref.gen), xref->fetch(ref)).first;
    return found->second;
}

bool PdfReader::surelyPresent(Ref ref) const
{
    XRef *xref = getXRef();
    if (!contents_ || !xref || ref.num <= 0 || ref.num >= xref->getNumObjects())
        return false;
    XRefEntry *entry = xref->getEntry(ref.num, false);
    if (!entry || entry->type != xrefEntryUncompressed || entry->gen != ref.gen || entry->offset < 0 ||
        entry->offset >= contentsLength_)
        return false;
    const char *p = contents_.get() + entry->offset;
    const char *const end = contents_.get() + contentsLength_;
    auto white = [](char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; };
    auto skipWhite = [&]() {
        const char *from = p;
        while (p < end && white(*p))
            ++p;
        return p > from;
    };
    auto number = [&](int expected) {
        const char *from = p;
        long long value = 0;
        while (p < end && *p >= '0' && *p <= '9' && p - from < 10)
            value = value * 10 + (*p++ - '0');
        return p > from && value == expected && (p == end || !(*p >= '0' && *p <= '9'));
    };
    auto word = [&](const char *text) {
        size_t n = strlen(text);
        if (static_cast<size_t>(end - p) < n || memcmp(p, text, n) != 0)
            return false;
        const char *after = p + n;
        return after == end || white(*after) || strchr("()<>[]{}/%", *after) != nullptr;
    };
    skipWhite();
    if (!number(ref.num) || !skipWhite() || !number(ref.gen) || !skipWhite() || !word("obj"))
        return false;
    p += 3;
    skipWhite();
    return p < end && !word("null");
}

double PdfReader::getPDFVersion() const
{
    if (!isOk())
        return 0;
    return doc_->getPDFMajorVersion() + doc_->getPDFMinorVersion() / 10.0;
}

void PdfReader::buildPageTable()
{
    XRef *xref = doc_->getXRef();
    int size = xref->getNumObjects();
    if (size <= 0)
        return;
    pageObjects_.assign(static_cast<size_t>(size), 0);
    int count = getNumPages();
    int step = count > 8 ? count / 8 : 1;
    int next = step;
    for (int i = 1; i <= count; ++i) {
        Ref *ref = doc_->getCatalog()->getPageRef(i);
        if (ref && ref->num > 0 && ref->num < size)
            pageObjects_[static_cast<size_t>(ref->num)] = 1;
        if (progress_ && i >= next) {
            ++*progress_;
            next += step;
        }
    }
}

int PdfReader::isPageObject(int number) const
{
    if (number < 0 || static_cast<size_t>(number) >= pageObjects_.size())
        return 0;
    return pageObjects_[static_cast<size_t>(number)];
}

void PdfReader::setReplacementFileName(const char *name)
{
    hasReplacement_ = name != nullptr;
    replacement_ = name ? name : "";
}

int PdfReader::isXRefStream() const
{
    XRef *xref = getXRef();
    return xref && xref->isXRefStream() ? 1 : 0;
}

void PdfReader::findLastXRef()
{
    // The last "startxref" in the final kilobytes names the newest section.
    lastXRef_ = -1;
    Goffset size = gooFile_->size();
    if (size <= 0)
        return;
    const int window = 2048;
    Goffset start = size > window ? size - window : 0;
    std::string tail(static_cast<size_t>(size - start), '\0');
    int got = gooFile_->read(&tail[0], static_cast<int>(tail.size()), start);
    if (got <= 0)
        return;
    tail.resize(static_cast<size_t>(got));
    size_t at = tail.rfind("startxref");
    if (at == std::string::npos)
        return;
    size_t p = at + 9;
    while (p < tail.size() && std::isspace(static_cast<unsigned char>(tail[p])))
        ++p;
    int64_t value = 0;
    bool digits = false;
    while (p < tail.size() && std::isdigit(static_cast<unsigned char>(tail[p])) && value < (INT64_MAX - 9) / 10) {
        value = value * 10 + (tail[p] - '0');
        digits = true;
        ++p;
    }
    if (digits && value < size)
        lastXRef_ = value;
}

void PdfReader::readSecurity()
{
    XRef *xref = doc_->getXRef();
    if (!xref->isEncrypted())
        return;
    Object *trailer = xref->getTrailerDict();
    if (!trailer->isDict())
        return;
    // Fetched through the cross-reference object, the handler's strings
    // come back decrypted; O and U are needed as they stand in the file, so
    // an indirect dictionary is parsed again from its offset without a key.
    Object encrypt;
    const Object &encryptRef = trailer->dictLookupNF("Encrypt");
    if (encryptRef.isRef()) {
        XRefEntry *entry = xref->getEntry(encryptRef.getRefNum(), false);
        if (entry && entry->type == xrefEntryUncompressed && entry->offset >= 0) {
            Stream *sub = doc_->getBaseStream()->makeSubStream(entry->offset, false, 0, Object(objNull));
            Parser parser(nullptr, sub, false);  // the parser's lexer deletes sub
            Object number = parser.getObj();
            Object generation = parser.getObj();
            Object keyword = parser.getObj();
            if (number.isInt() && generation.isInt() && keyword.isCmd("obj"))
                encrypt = parser.getObj();
        }
    }
    if (!encrypt.isDict())
        encrypt = trailer->dictLookup("Encrypt");
    if (encrypt.isDict()) {
        Object o = encrypt.dictLookup("O");
        if (o.isString())
            O_ = o.getString()->toStr();
        Object u = encrypt.dictLookup("U");
        if (u.isString())
            U_ = u.getString()->toStr();
        Object v = encrypt.dictLookup("V");
        if (v.isInt())
            encVersion_ = v.getInt();
        Object r = encrypt.dictLookup("R");
        if (r.isInt())
            encRevision_ = r.getInt();
        Object p = encrypt.dictLookup("P");
        if (p.isInt())
            permissions_ = p.getInt();
        else if (p.isInt64())
            permissions_ = static_cast<int>(static_cast<uint32_t>(p.getInt64()));
    }
    Object id = trailer->dictLookup("ID");
    if (id.isArray() && id.arrayGetLength() >= 1) {
        Object first = id.arrayGet(0);
        if (first.isString())
            id0_ = first.getString()->toStr();
    }
}

bool PdfReader::isEncrypted() const
{
    XRef *xref = getXRef();
    return xref && xref->isEncrypted();
}

int PdfReader::getFileKey(unsigned char *buffer, int *length) const
{
    if (length)
        *length = 0;
    if (!isEncrypted())
        return 0;
    unsigned char *key = nullptr;
    CryptAlgorithm algorithm = cryptRC4;
    int keyLength = 0;
    getXRef()->getEncryptionParameters(&key, &algorithm, &keyLength);
    if (!key || keyLength <= 0)
        return 0;
    keyLength = std::min(keyLength, 32);
    if (buffer)
        memcpy(buffer, key, static_cast<size_t>(keyLength));
    if (length)
        *length = keyLength;
    return 1;
}

int PdfReader::getKeyLength() const
{
    int length = 0;
    return getFileKey(nullptr, &length) ? length : 0;
}

int PdfReader::getAlgorithm() const
{
    if (!isEncrypted())
        return PDF_READER_CRYPT_NONE;
    unsigned char *key = nullptr;
    CryptAlgorithm algorithm = cryptRC4;
    int keyLength = 0;
    getXRef()->getEncryptionParameters(&key, &algorithm, &keyLength);
    switch (algorithm) {
    case cryptRC4:
        return PDF_READER_CRYPT_RC4;
    case cryptAES:
        return PDF_READER_CRYPT_AES;
    case cryptAES256:
        return PDF_READER_CRYPT_AES256;
    default:
        return PDF_READER_CRYPT_NONE;
    }
}

int PdfReader::getEncVersion() const { return isEncrypted() ? encVersion_ : 0; }
int PdfReader::getEncRevision() const { return isEncrypted() ? encRevision_ : 0; }
int PdfReader::getPermissions() const { return isEncrypted() ? permissions_ : 0; }

}  // namespace vexil
