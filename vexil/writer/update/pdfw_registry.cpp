// The existing-object registry of an incremental update: kind, offset and
// generation of every object number of the existing file, the list of
// existing objects that the update writes anew, the file identifier copied
// from the existing trailer, and the providers of existing object texts.

#include <string.h>

#include "pdfw_document.h"
#include "pdfw_scanner.h"

namespace {

// The low four bits of a kinds byte hold the entry kind (PDFW_ENTRY_*) and the high bit marks a
// number that is also listed in modified_objects, so a kind can change without losing the flag,
// and the reverse.
constexpr unsigned char kKindMask = 0x0F;
constexpr unsigned char kModifiedFlag = 0x80;

// Releases both identifier elements and zeroes their lengths, so the registry holds no identifier
// afterwards; used before a new identifier is stored and when the registry is freed.
void free_id(pdfw_context *ctx)
{
    for (int i = 0; i < 2; ++i) {
        pdfw_free(ctx, ctx->existing_id[i]);
        ctx->existing_id[i] = nullptr;
        ctx->existing_id_length[i] = 0;
    }
}

// The largest object number an existing file of the known length can use:
// every object number of a file costs at least one byte of it.
int64_t number_limit(const pdfw_context *ctx)
{
    // For example, a 1000-byte existing file caps numbers at 1000 even when PDFW_MAX_OBJECT_NUMBER
    // is larger; an unknown length (0) leaves the maximum.
    int64_t limit = PDFW_MAX_OBJECT_NUMBER;
    if (ctx->existing_length > 0 && ctx->existing_length < limit)
        limit = ctx->existing_length;
    return limit;
}

bool registry_ready(const pdfw_context *ctx)
{
    // After a failed reset the tables are null, so every registration is refused until a reset
    // succeeds.
    return ctx->existing_offsets && ctx->existing_generations && ctx->existing_kinds && ctx->existing_capacity > 0;
}

// Makes the tables hold number; false (reported) when it is refused.
bool make_room(pdfw_context *ctx, int number)
{
    // make_room checks the range first, so an out-of-range number is reported as an argument fault
    // even when there is no registry.
    if (number < 0 || number > number_limit(ctx)) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "existing object number %d out of range", number);
        return false;
    }
    if (!registry_ready(ctx)) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "no existing-object registry");
        return false;
    }
    if (number < ctx->existing_capacity)
        return true;
    size_t old = static_cast<size_t>(ctx->existing_capacity);
    // Growth doubles the capacity, or jumps to number + 1 when doubling is not enough: capacity
    // 256 with number 300 gives 512, with number 1000 gives 1001.
    size_t grown = old * 2 > static_cast<size_t>(number) ? old * 2 : static_cast<size_t>(number) + 1;
    int64_t *offsets = static_cast<int64_t *>(pdfw_grow_array(ctx, ctx->existing_offsets, old, grown, sizeof(int64_t)));
    if (!offsets)
        return false;
    ctx->existing_offsets = offsets;
    // Each table is replaced as soon as it has grown; existing_capacity moves only after all three
    // have grown, so a later failure leaves the old capacity in force over valid pointers.
    int *generations = static_cast<int *>(pdfw_grow_array(ctx, ctx->existing_generations, old, grown, sizeof(int)));
    if (!generations)
        return false;
    ctx->existing_generations = generations;
    unsigned char *kinds = static_cast<unsigned char *>(pdfw_grow_array(ctx, ctx->existing_kinds, old, grown, 1));
    if (!kinds)
        return false;
    ctx->existing_kinds = kinds;
    // The new slots get -1 offsets and generations, the "not registered" value the lookups rely
    // on.
    for (size_t i = old; i < grown; ++i) {
        ctx->existing_offsets[i] = -1;
        ctx->existing_generations[i] = -1;
    }
    ctx->existing_capacity = static_cast<int>(grown);
    // Numbers listed while they lay beyond the tables get their flag now.
    for (int i = 0; i < ctx->modified_count; ++i) {
        int listed_number = ctx->modified_objects[i];
        // pdfw_mark_object_modified flags only numbers inside the tables, so numbers it listed
        // beyond them (say 700 while the capacity was 256) are flagged only when the tables reach
        // them here.
        if (listed_number >= static_cast<int>(old) && listed_number < ctx->existing_capacity)
            ctx->existing_kinds[listed_number] |= kModifiedFlag;
    }
    return true;
}

bool listed(const pdfw_context *ctx, int number)
{
    // Inside the tables the flag byte answers at once; beyond them the list is searched one entry
    // at a time.
    if (number >= 0 && number < ctx->existing_capacity && ctx->existing_kinds)
        return (ctx->existing_kinds[number] & kModifiedFlag) != 0;
    for (int i = 0; i < ctx->modified_count; ++i)
        if (ctx->modified_objects[i] == number)
            return true;
    return false;
}

// The built-in provider: the object text at the registered file offset,
// checked to be the object asked for.
char *raw_object_text(pdfw_context *ctx, int number, int generation, bool check_generation, size_t *length)
{
    pdfw_scan_buffer buffer;
    // A fill of 0 makes the buffer use PDFW_SCAN_FILL.
    pdfw_scan_init(&buffer, 0);
    char *text = nullptr;
    if (pdfw_seek_object(ctx, &buffer, number)) {
        // pdfw_scan_integer would skip non-digits to reach some later number, so a header that
        // does not start with a digit gives -1 for both values and is reported as a mismatch.
        bool digit = pdfw_scan_skip_whitespace(ctx, &buffer) && buffer.data[buffer.cursor] >= '0' &&
            buffer.data[buffer.cursor] <= '9';
        int64_t found_number = digit ? pdfw_scan_integer(ctx, &buffer) : -1;
        int64_t found_generation = digit ? pdfw_scan_integer(ctx, &buffer) : -1;
        // The header must name the object: an offset that points elsewhere
        // would hand out a different object's text.
        if (found_number != number || (check_generation && found_generation != generation)) {
            pdfw_report(ctx, PDFW_REPORT_FILE, "existing object %d not found at its offset", number);
        } else if (pdfw_seek_object(ctx, &buffer, number) && pdfw_scan_skip_whitespace(ctx, &buffer)) {
            text = pdfw_copy_object_text(ctx, &buffer, nullptr, length);
        }
    }
    // The returned text is a separate allocation, so the buffer is released on every path.
    pdfw_scan_free(ctx, &buffer);
    return text;
}

}  // namespace

void pdfw_registry_free(pdfw_context *ctx)
{
    // All counts end at zero and the provider is dropped, so registry_ready is false and reads
    // fall back to nothing until the next reset.
    pdfw_free(ctx, ctx->existing_offsets);
    pdfw_free(ctx, ctx->existing_generations);
    pdfw_free(ctx, ctx->existing_kinds);
    ctx->existing_offsets = nullptr;
    ctx->existing_generations = nullptr;
    ctx->existing_kinds = nullptr;
    ctx->existing_capacity = 0;
    pdfw_free(ctx, ctx->modified_objects);
    ctx->modified_objects = nullptr;
    ctx->modified_capacity = 0;
    ctx->modified_count = 0;
    free_id(ctx);
    ctx->object_provider = nullptr;
    ctx->object_provider_data = nullptr;
}

void pdfw_registry_reset(pdfw_context *ctx)
{
    // A reset discards any earlier registry, its list, its identifier and its provider before
    // allocating fresh tables.
    pdfw_registry_free(ctx);
    const int capacity = PDFW_REGISTRY_CAPACITY;
    ctx->existing_offsets = static_cast<int64_t *>(pdfw_alloc(ctx, sizeof(int64_t) * capacity));
    ctx->existing_generations = static_cast<int *>(pdfw_alloc(ctx, sizeof(int) * capacity));
    // Kind bytes start zero-filled, so no number carries the modified flag.
    ctx->existing_kinds = static_cast<unsigned char *>(pdfw_zalloc(ctx, capacity));
    ctx->modified_objects = static_cast<int *>(pdfw_alloc(ctx, sizeof(int) * PDFW_MODIFIED_CAPACITY));
    // One failed allocation frees them all, leaving the registry not ready, so later calls report
    // "no existing-object registry".
    if (!ctx->existing_offsets || !ctx->existing_generations || !ctx->existing_kinds || !ctx->modified_objects) {
        pdfw_registry_free(ctx);
        return;
    }
    for (int i = 0; i < capacity; ++i) {
        ctx->existing_offsets[i] = -1;
        ctx->existing_generations[i] = -1;
    }
    // Unused list slots hold -1.
    for (int i = 0; i < PDFW_MODIFIED_CAPACITY; ++i)
        ctx->modified_objects[i] = -1;
    ctx->existing_capacity = capacity;
    ctx->modified_capacity = PDFW_MODIFIED_CAPACITY;
    ctx->modified_count = 0;
}

namespace {
void registry_reset_hook(pdfw_context *ctx) { pdfw_registry_reset(ctx); }
void registry_free_hook(pdfw_context *ctx) { pdfw_registry_free(ctx); }
}  // namespace

extern const pdfw_module pdfw_registry_module;
// The module fills only the reset and free hooks; its other slots stay null.
const pdfw_module pdfw_registry_module = {
    "registry", registry_reset_hook, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,    registry_free_hook};

extern "C" {

int pdfw_register_existing_object(pdfw_context *ctx, int number, int64_t offset, int generation, int mode)
{
    // Returns 1 when the number is in range and registered, marked or already known; 0 (with a
    // report from make_room) otherwise.
    if (!pdfw_live(ctx) || !make_room(ctx, number))
        return 0;
    unsigned char &kind = ctx->existing_kinds[number];
    switch (mode) {
    case PDFW_REGISTER_REWRITE:
        ctx->existing_offsets[number] = offset;
        // A generation of 0 or less keeps the stored one: object 12 registered from the file with
        // generation 3 and rewritten through pdfw_begin_existing_object (which passes 0) keeps 3,
        // and its header reads "12 3 obj".
        if (generation > 0)
            ctx->existing_generations[number] = generation;
        // REWRITE replaces any earlier entry, even a free or compressed one, with the new offset,
        // and lists the number as written anew.
        kind = static_cast<unsigned char>((kind & ~kKindMask) | PDFW_ENTRY_OFFSET);
        pdfw_mark_object_modified(ctx, number);
        break;
    case PDFW_REGISTER_MARK:
        pdfw_mark_object_modified(ctx, number);
        break;
    default:
        // The default mode fills only an entry that nothing has registered yet, so an earlier
        // registration always stands.
        if ((kind & kKindMask) == PDFW_ENTRY_UNKNOWN && ctx->existing_offsets[number] < 0) {
            ctx->existing_offsets[number] = offset;
            if (generation > 0)
                ctx->existing_generations[number] = generation;
            kind = static_cast<unsigned char>((kind & ~kKindMask) | PDFW_ENTRY_OFFSET);
        }
        break;
    }
    return 1;
}

int pdfw_register_existing_entry(pdfw_context *ctx, int number, int kind, int64_t value, int generation)
{
    if (!pdfw_live(ctx))
        return 0;
    // Only the three concrete kinds are accepted; UNKNOWN is what "not registered" reads as, so it
    // cannot be registered.
    if (kind != PDFW_ENTRY_FREE && kind != PDFW_ENTRY_OFFSET && kind != PDFW_ENTRY_COMPRESSED) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "entry kind %d", kind);
        return 0;
    }
    if (!make_room(ctx, number))
        return 0;
    unsigned char &slot = ctx->existing_kinds[number];
    if ((slot & kKindMask) != PDFW_ENTRY_UNKNOWN)
        return 1;  // the first registration of a number stands
    slot = static_cast<unsigned char>((slot & ~kKindMask) | kind);
    // A free entry keeps no offset, and a compressed entry's value is the number of its object
    // stream (as the read path reports) with generation 0; a negative generation is stored as -1.
    ctx->existing_offsets[number] = kind == PDFW_ENTRY_FREE ? -1 : value;
    ctx->existing_generations[number] = kind == PDFW_ENTRY_COMPRESSED ? 0 : generation >= 0 ? generation : -1;
    return 1;
}

void pdfw_mark_object_modified(pdfw_context *ctx, int number)
{
    if (!pdfw_live(ctx) || !ctx->modified_objects || number < 0)
        return;
    // Duplicates are ignored, so each number appears once, in the order of its first marking.
    if (listed(ctx, number))
        return;
    if (ctx->modified_count >= ctx->modified_capacity) {
        size_t old = static_cast<size_t>(ctx->modified_capacity);
        // Past this size the list no longer grows and the number is silently left unlisted; a
        // failed growth does the same.
        if (old > static_cast<size_t>(INT32_MAX / 2))
            return;
        int *grown = static_cast<int *>(pdfw_grow_array(ctx, ctx->modified_objects, old, old * 2, sizeof(int)));
        if (!grown)
            return;
        for (size_t i = old; i < old * 2; ++i)
            grown[i] = -1;
        ctx->modified_objects = grown;
        ctx->modified_capacity = static_cast<int>(old * 2);
    }
    ctx->modified_objects[ctx->modified_count++] = number;
    // Numbers beyond the tables are flagged later by make_room.
    if (number < ctx->existing_capacity && ctx->existing_kinds)
        ctx->existing_kinds[number] |= kModifiedFlag;
}

int pdfw_existing_entry(const pdfw_context *ctx, int number, int64_t *value, int *generation)
{
    // The outputs are set first, so an unknown number yields value -1 and generation 0; an
    // unregistered (-1) generation is also returned as 0.
    if (value)
        *value = -1;
    if (generation)
        *generation = 0;
    if (!pdfw_live(ctx) || !registry_ready(ctx) || number < 0 || number >= ctx->existing_capacity)
        return PDFW_ENTRY_UNKNOWN;
    if (value)
        *value = ctx->existing_offsets[number];
    if (generation)
        *generation = ctx->existing_generations[number] > 0 ? ctx->existing_generations[number] : 0;
    return ctx->existing_kinds[number] & kKindMask;
}

int pdfw_existing_generation(const pdfw_context *ctx, int number)
{
    int generation = 0;
    // Unknown and unregistered numbers give generation 0.
    pdfw_existing_entry(ctx, number, nullptr, &generation);
    return generation;
}

int pdfw_modified_count(const pdfw_context *ctx) { return pdfw_live(ctx) ? ctx->modified_count : 0; }

int pdfw_modified_object(const pdfw_context *ctx, int index)
{
    // Returns -1 for an index outside the list.
    if (!pdfw_live(ctx) || index < 0 || index >= ctx->modified_count)
        return -1;
    return ctx->modified_objects[index];
}

int pdfw_begin_existing_object(pdfw_context *ctx, int number)
{
    // Number 0 and negative numbers are refused. The object is re-registered at the position
    // pdfw_begin_line returns, then its header is written with the generation the registry keeps.
    if (!pdfw_live(ctx) || number <= 0)
        return 0;
    if (!pdfw_register_existing_object(ctx, number, pdfw_begin_line(ctx), 0, PDFW_REGISTER_REWRITE))
        return 0;
    pdfw_printf(ctx, "%d %d obj ", number, pdfw_existing_generation(ctx, number));
    return 1;
}

void pdfw_set_object_provider(pdfw_context *ctx, pdfw_object_text_fn provider, void *data)
{
    if (!pdfw_live(ctx))
        return;
    // A null provider removes it, so reads use the registered file offsets only.
    ctx->object_provider = provider;
    ctx->object_provider_data = data;
}

char *pdfw_read_existing_object(pdfw_context *ctx, int number, size_t *length)
{
    size_t ignored = 0;
    // A null length is allowed; the length then goes to a local.
    if (!length)
        length = &ignored;
    *length = 0;
    if (!pdfw_live(ctx))
        return nullptr;
    int64_t value = -1;
    int generation = 0;
    int kind = pdfw_existing_entry(ctx, number, &value, &generation);
    if (kind == PDFW_ENTRY_UNKNOWN || kind == PDFW_ENTRY_FREE) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "existing object %d is not in the file", number);
        return nullptr;
    }
    // An object this update has written anew is read back from the update
    // itself; the provider only knows the file as it was.
    bool rewritten =
        listed(ctx, number) && kind == PDFW_ENTRY_OFFSET && ctx->existing_length > 0 && value >= ctx->existing_length;
    if (!rewritten && ctx->object_provider) {
        // A provider that returns null leaves the built-in path to try.
        char *text = ctx->object_provider(ctx, ctx->object_provider_data, number, generation, length);
        if (text)
            return text;
        *length = 0;
    }
    // Compressed objects have no offset of their own, so only a provider can give their text.
    if (kind == PDFW_ENTRY_COMPRESSED) {
        pdfw_report(ctx, PDFW_REPORT_ARGUMENT, "existing object %d lies in object stream %ld", number,
                    static_cast<long>(value));
        return nullptr;
    }
    // The generation is checked only for objects as they stood in the file.
    return raw_object_text(ctx, number, generation, !rewritten, length);
}

int pdfw_set_existing_id(pdfw_context *ctx, const unsigned char *first, size_t first_length,
                         const unsigned char *second, size_t second_length)
{
    if (!pdfw_live(ctx))
        return 0;
    if (!registry_ready(ctx)) {
        pdfw_report(ctx, PDFW_REPORT_LIMIT, "no document for an existing identifier");
        return 0;
    }
    free_id(ctx);
    // A null first element leaves the registry with no identifier and still succeeds.
    if (!first)
        return 1;
    // A null second element makes both elements copies of the first.
    if (!second) {
        second = first;
        second_length = first_length;
    }
    const unsigned char *source[2] = {first, second};
    size_t lengths[2] = {first_length, second_length};
    for (int i = 0; i < 2; ++i) {
        // Each element gets one byte beyond its length, so a zero-length element still gets an
        // allocation; a failure frees both and leaves no identifier.
        ctx->existing_id[i] = static_cast<unsigned char *>(pdfw_alloc(ctx, lengths[i] + 1));
        if (!ctx->existing_id[i]) {
            free_id(ctx);
            return 0;
        }
        if (lengths[i])
            memcpy(ctx->existing_id[i], source[i], lengths[i]);
        ctx->existing_id_length[i] = lengths[i];
    }
    return 1;
}

}  // extern "C"
