// pdf_reader.cpp - PdfReader: Poppler's PDFDoc over a file we own.
#include "reader/pdf_reader.h"

#include "reader/reader_globals.h"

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
#include <cstring>
#include <new>
#include <optional>

namespace vexil {

namespace {

// Files up to this size are read into memory at once (see the constructor).
constexpr Goffset kWholeFileLimit = Goffset(32) << 20;

void quietErrors(ErrorCategory, Goffset, const char *) {}

FILE *openRegularFile(const std::string &name, bool forUpdate)
{
    FILE *f = fopen(name.c_str(), forUpdate ? "r+b" : "rb");
    if (!f)
        return nullptr;
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        fclose(f);
        return nullptr;
    }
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
    file_.reset(openRegularFile(fileName_, forUpdate_));
    if (!file_) {
        openError_ = PDF_READER_ERR_OPEN_FILE;
        return;
    }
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
    BaseStream *stream = nullptr;
    // Poppler's file stream makes a system call for every 256 bytes, and an
    // object is read again each time it is fetched: a file of up to
    // kWholeFileLimit bytes is read at once and parsed from memory (the same
    // bytes; the update still writes through file_).
    if (length > 0 && length <= kWholeFileLimit) {
        contents_.reset(new (std::nothrow) char[static_cast<size_t>(length)]);
        if (contents_ && gooFile_->read(contents_.get(), static_cast<int>(length), 0) == length) {
            stream = new MemStream(contents_.get(), 0, length, Object(objNull));
            contentsLength_ = length;
        } else {
            contents_.reset();
        }
    }
    if (!stream)
        stream = new FileStream(gooFile_.get(), 0, true, length, Object(objNull));
    doc_ = std::make_unique<PDFDoc>(stream, password(ownerPassword), password(userPassword), nullptr,
                                    [this]() { reconstructed_ = true; });
    if (!doc_->isOk())
        return;
    setProgress(5);
    findLastXRef();
    readSecurity();
    setProgress(7);
    if (openMode_ != 1)
        buildPageTable();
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
int PdfReader::getNumPages() const { return isOk() ? doc_->getNumPages() : 0; }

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
    int count = doc_->getNumPages();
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
