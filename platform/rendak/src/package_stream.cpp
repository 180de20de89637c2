// package_stream.cpp - the repacked package served from memory as a GFile for the XPS
// parser.
#include "package_stream.h"

#include <gio/gio.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace rendak {

// An empty end-of-central-directory record: the ZIP reader stops there.
const unsigned char PackageView::end_record_[22] = {'P', 'K', 5, 6};

// Builds the offset table for a stream that starts with entry 0. Example: entries (header 40, size
// 100) and (header 50, size 10) give begin_ = {0, 140} and total_ = 200, so a stream is 222 bytes
// long with the end record.
PackageView::PackageView(const unsigned char *base, std::vector<Entry> entries)
    : base_(base), entries_(std::move(entries))
{
    begin_.reserve(entries_.size());
    for (const Entry &e : entries_) {
        begin_.push_back(total_);
        total_ += uint64_t(e.header) + e.size;
    }
}

// A stream starting with entry `start` is the layout starting with entry 0, rotated left by
// begin_[start] bytes. The end record always sits at positions total_ onward, whatever `start` is,
// so every stream has the same length().
size_t PackageView::read(size_t start, uint64_t pos, unsigned char *out, size_t count, size_t &data_of) const
{
    // SIZE_MAX stays when the bytes come from a header or the end record, or when nothing is
    // copied.
    data_of = std::numeric_limits<size_t>::max();
    if (count == 0)
        return 0;
    // With no entries total_ is 0, so every read ends here and the lookup below never runs on an
    // empty begin_.
    if (pos >= total_) {
        const uint64_t at = pos - total_;
        if (at >= sizeof end_record_)
            return 0;
        const size_t n = std::min<uint64_t>(count, sizeof end_record_ - at);
        std::memcpy(out, end_record_ + at, n);
        return n;
    }
    // Position in the layout that starts with entry 0.
    uint64_t u = (start < begin_.size() ? begin_[start] : 0) + pos;
    // pos < total_ and begin_[start] < total_, so u < 2 * total_ and one subtraction wraps it.
    // Example above: start 1, pos 70 gives u = 210, then 10, which is in entry 0's header.
    if (u >= total_)
        u -= total_;
    // begin_[0] is 0 and u is at least 0, so upper_bound never returns the first element and k is
    // at least 0. k is the last entry whose start is at or before u.
    const size_t k = static_cast<size_t>(std::upper_bound(begin_.begin(), begin_.end(), u) - begin_.begin()) - 1;
    const Entry &e = entries_[k];
    const uint64_t within = u - begin_[k];
    // A read stops at the end of the header or at the end of the data. Continuing the example:
    // within 10 is in the 40-byte header, so at most 30 bytes are copied.
    const uint64_t end = within < e.header ? e.header : uint64_t(e.header) + e.size;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, end - within));
    // The header and data of an entry lie next to each other in the stored archive starting at
    // e.offset.
    std::memcpy(out, base_ + e.offset + within, n);
    if (within >= e.header)
        data_of = k;
    return n;
}

}  // namespace rendak

namespace {

// What a GFile shares with the streams it opened.
struct FileState {
    // Shared by the GFile and every stream it opened, so the view stays alive while any of them
    // does.
    std::shared_ptr<const rendak::PackageView> view;
    // Copied into each stream, so a stream's first data read sets where the next stream opened
    // through the same GFile begins.
    std::shared_ptr<std::atomic<size_t>> last;  // entry last read through this file
};

// Set up when a stream opens: `start` is fixed then, `pos` counts bytes into this rotated stream,
// and `found` marks that the stream has already recorded an entry.
struct StreamState {
    FileState file;
    size_t start = 0;
    uint64_t pos = 0;
    bool found = false;
};

}  // namespace

extern "C" {

// Instance layouts for the two GObject types; each `state` is owned by its object and deleted in
// its finalize.
typedef struct {
    GFileInputStream parent_instance;
    StreamState *state;
} RendakPackageStream;

typedef struct {
    GFileInputStreamClass parent_class;
} RendakPackageStreamClass;

typedef struct {
    GObject parent_instance;
    FileState *state;
} RendakPackageFile;

typedef struct {
    GObjectClass parent_class;
} RendakPackageFileClass;

}  // extern "C"

G_DEFINE_TYPE(RendakPackageStream, rendak_package_stream, G_TYPE_FILE_INPUT_STREAM)

static void rendak_package_stream_init(RendakPackageStream *self) { self->state = nullptr; }

// Deletes the stream's state, which drops its references to the view and the shared counter, then
// chains up.
static void rendak_package_stream_finalize(GObject *object)
{
    RendakPackageStream *self = reinterpret_cast<RendakPackageStream *>(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(rendak_package_stream_parent_class)->finalize(object);
}

static gssize rendak_package_stream_read(GInputStream *stream, void *buffer, gsize count, GCancellable *, GError **)
{
    StreamState *s = reinterpret_cast<RendakPackageStream *>(stream)->state;
    size_t data_of = 0;
    // A read can return fewer bytes than asked, stopping at a header/data boundary. It returns 0
    // only at the end of the stream.
    const size_t n = s->file.view->read(s->start, s->pos, static_cast<unsigned char *>(buffer), count, data_of);
    s->pos += n;
    // The parser keeps a page's stream open while it reads the parts the
    // page uses: only the first data read of a stream moves the start of
    // the next one.
    if (data_of != std::numeric_limits<size_t>::max() && !s->found) {
        s->found = true;
        s->file.last->store(data_of, std::memory_order_relaxed);
    }
    return static_cast<gssize>(n);
}

static goffset rendak_package_stream_tell(GFileInputStream *stream)
{
    return static_cast<goffset>(reinterpret_cast<RendakPackageStream *>(stream)->state->pos);
}

static gboolean rendak_package_stream_can_seek(GFileInputStream *) { return TRUE; }

static gboolean rendak_package_stream_seek(GFileInputStream *stream, goffset offset, GSeekType type, GCancellable *,
                                           GError **error)
{
    StreamState *s = reinterpret_cast<RendakPackageStream *>(stream)->state;
    const int64_t length = static_cast<int64_t>(s->file.view->length());
    int64_t base = 0;
    if (type == G_SEEK_CUR)
        base = static_cast<int64_t>(s->pos);
    else if (type == G_SEEK_END)
        base = length;
    // Allows any position from 0 to length() inclusive. Example: length 1000, pos 900, G_SEEK_CUR
    // by 200 fails because 200 > 100. G_SEEK_END by 0 lands exactly at the end.
    if ((offset < 0 && -offset > base) || (offset > 0 && offset > length - base)) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_INVALID_ARGUMENT, "seek outside the package");
        return FALSE;
    }
    s->pos = static_cast<uint64_t>(base + offset);
    return TRUE;
}

// Only reading, tell and seeking are overridden; streams are read-only.
static void rendak_package_stream_class_init(RendakPackageStreamClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = rendak_package_stream_finalize;
    G_INPUT_STREAM_CLASS(klass)->read_fn = rendak_package_stream_read;
    G_FILE_INPUT_STREAM_CLASS(klass)->tell = rendak_package_stream_tell;
    G_FILE_INPUT_STREAM_CLASS(klass)->can_seek = rendak_package_stream_can_seek;
    G_FILE_INPUT_STREAM_CLASS(klass)->seek = rendak_package_stream_seek;
}

static void rendak_package_file_iface_init(GFileIface *iface);

// A GObject that implements only the GFile functions set in the iface init below.
G_DEFINE_TYPE_WITH_CODE(RendakPackageFile, rendak_package_file, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_FILE, rendak_package_file_iface_init))

static void rendak_package_file_init(RendakPackageFile *self) { self->state = nullptr; }

static void rendak_package_file_finalize(GObject *object)
{
    RendakPackageFile *self = reinterpret_cast<RendakPackageFile *>(object);
    delete self->state;
    self->state = nullptr;
    G_OBJECT_CLASS(rendak_package_file_parent_class)->finalize(object);
}

static void rendak_package_file_class_init(RendakPackageFileClass *klass)
{
    G_OBJECT_CLASS(klass)->finalize = rendak_package_file_finalize;
}

// Identity is the object itself: dup adds a reference, and hash and equal both use the pointer, so
// they agree.
static GFile *rendak_package_file_dup(GFile *file) { return G_FILE(g_object_ref(file)); }

static guint rendak_package_file_hash(GFile *file) { return g_direct_hash(file); }

static gboolean rendak_package_file_equal(GFile *a, GFile *b) { return a == b; }

static gboolean rendak_package_file_is_native(GFile *) { return FALSE; }

// Each stream gets its own copy of the FileState, holding the same view and counter. Its start is
// the entry last read through this GFile.
static GFileInputStream *rendak_package_file_read(GFile *file, GCancellable *, GError **error)
{
    const FileState *f = reinterpret_cast<RendakPackageFile *>(file)->state;
    StreamState *s = new (std::nothrow) StreamState;
    if (s == nullptr) {
        g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_FAILED, "out of memory");
        return nullptr;
    }
    s->file = *f;
    const size_t last = f->last->load(std::memory_order_relaxed);
    // Falls back to entry 0 when the stored index is not a valid entry.
    s->start = last < f->view->entry_count() ? last : 0;
    RendakPackageStream *stream =
        static_cast<RendakPackageStream *>(g_object_new(rendak_package_stream_get_type(), nullptr));
    stream->state = s;
    return G_FILE_INPUT_STREAM(stream);
}

static void rendak_package_file_iface_init(GFileIface *iface)
{
    iface->dup = rendak_package_file_dup;
    iface->hash = rendak_package_file_hash;
    iface->equal = rendak_package_file_equal;
    iface->is_native = rendak_package_file_is_native;
    iface->read_fn = rendak_package_file_read;
}

namespace rendak {

// The counter starts at 0, so the first stream opened presents the entries in their stored order.
GFile *package_gfile_new(std::shared_ptr<const PackageView> view)
{
    FileState *state = new FileState;
    state->view = std::move(view);
    state->last = std::make_shared<std::atomic<size_t>>(0);
    RendakPackageFile *file = static_cast<RendakPackageFile *>(g_object_new(rendak_package_file_get_type(), nullptr));
    file->state = state;
    return G_FILE(file);
}

}  // namespace rendak
