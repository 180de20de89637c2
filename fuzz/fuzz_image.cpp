// The writer's image readers (TIFF, PNG, GIF, JPEG, one target each, chosen
// by FUZZ_IMAGE_TYPE): the file opened with one of the readers' options,
// its XObjects written, the image placed on a page and the document closed,
// in a plain or an encrypted document kept in memory.
#include <string>

#include "fuzz_common.h"
#include "pdfw.h"
#include "pdfw_images.h"
#include "pdfw_params.h"
#include "pdfw_security.h"

#ifndef FUZZ_IMAGE_TYPE
#  error "FUZZ_IMAGE_TYPE names the reader (\"png\", \"gif\", \"tiff\" or \"jpeg\")"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static const std::string type = FUZZ_IMAGE_TYPE;
    // Computed once; every input overwrites the same file, whose extension matches the reader.
    static const std::string path_name = "image." + type;
    std::string path = fuzz::write_scratch(path_name, data, size);
    uint32_t choice = fuzz::input_hash(data, size);

    pdfw_context *ctx = pdfw_create();
    if (!ctx)
        return 0;
    // If the document cannot be opened, the context is freed and the input skipped.
    if (pdfw_open_file(ctx, nullptr) != 1) {
        pdfw_delete(ctx);
        return 0;
    }
    // Bit 8 turns encryption on, and bit 9 picks PDFW_ENCRYPT_AES over the value 1.
    if (choice & 0x100)
        pdfw_set_encryption(ctx, (choice & 0x200) ? PDFW_ENCRYPT_AES : 1, 0, 16, "owner", "user");

    int image = -1;
    // Values 0 and 7 both fall to the default with no option, so the plain open runs twice as
    // often as each other case.
    switch (choice % 8) {
    case 1:
        image = pdfw_open_image_file(ctx, type.c_str(), path.c_str(), "mask", 0);
        break;
    case 2:
        image = pdfw_open_image_file(ctx, type.c_str(), path.c_str(), "page", 1 + static_cast<int>(choice >> 12) % 3);
        break;
    case 3:
        image = pdfw_open_image_file(ctx, type.c_str(), path.c_str(), "colorize", 0x3366CC);
        break;
    case 4:
        image = pdfw_open_image_file(ctx, type.c_str(), path.c_str(), "ignoremask", 0);
        break;
    case 5:
        image = pdfw_open_image_file(ctx, type.c_str(), path.c_str(), "invert", 0);
        break;
    case 6: {
        // The same file is opened twice, first as a mask, then as an image that uses the mask's
        // handle; a failed mask's handle is passed on as is.
        int mask = pdfw_open_image_file(ctx, type.c_str(), path.c_str(), "mask", 0);
        image = pdfw_open_image_file(ctx, type.c_str(), path.c_str(), "masked", mask);
        break;
    }
    default:
        image = pdfw_open_image_file(ctx, type.c_str(), path.c_str(), "", 0);
        break;
    }
    // A negative handle means the reader refused the file. Only an opened image is size-checked,
    // placed on a page and closed.
    if (image >= 0) {
        float width = pdfw_get_image_size(ctx, 1, image), height = pdfw_get_image_size(ctx, 2, image);
        FUZZ_CHECK(width >= 1 && height >= 1 && width <= PDFW_IMAGE_MAX_SIDE && height <= PDFW_IMAGE_MAX_SIDE,
                   "an opened image has a size within the limits");
        pdfw_begin_page(ctx, 612, 792, 0);
        pdfw_place_image(ctx, image, 10, 10, 0.5f);
        pdfw_end_page(ctx);
        pdfw_close_image(ctx, image);
    }
    // The document is closed even when no image opened, so an empty document gets written too.
    pdfw_close_document(ctx);
    pdfw_delete(ctx);
    return 0;
}
