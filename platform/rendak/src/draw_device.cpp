// draw_device.cpp - Font, the FreeType face of a package font that devices draw with.
#include "draw_device.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace rendak {

std::mutex &Font::freetype_mutex()
{
    static std::mutex m;
    return m;
}

namespace {

FT_Library ft_library = nullptr;

struct FaceHolder {
    std::string data;
    FT_Face face = nullptr;
    ~FaceHolder()
    {
        if (face != nullptr) {
            std::lock_guard<std::mutex> lock(Font::freetype_mutex());
            FT_Done_Face(face);
        }
    }
};

}  // namespace

Font::~Font() = default;

bool Font::load(const std::string &name, std::string data, int index, std::string &error)
{
    std::lock_guard<std::mutex> lock(Font::freetype_mutex());
    if (ft_library == nullptr && FT_Init_FreeType(&ft_library) != 0) {
        ft_library = nullptr;
        error = "cannot start FreeType";
        return false;
    }
    auto holder = std::make_shared<FaceHolder>();
    holder->data = std::move(data);
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(ft_library, reinterpret_cast<const FT_Byte *>(holder->data.data()),
                           static_cast<FT_Long>(holder->data.size()), index, &face) != 0 ||
        !FT_IS_SCALABLE(face)) {
        if (face != nullptr)
            FT_Done_Face(face);
        error = "font " + name + " cannot be read";
        return false;
    }
    holder->face = face;
    name_ = name;
    face_ = face;
    holding_ = holder;
    return true;
}

}  // namespace rendak
