// font.cpp - Font, the FreeType face of a package font that devices draw with.
#include "font.h"

#include <algorithm>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

namespace rendak {

// A function-local static, created on first use; load(), advance() and the FaceHolder destructor
// all lock this one mutex, and it is not recursive, so none of them may run while it is already
// held.
std::mutex &Font::freetype_mutex()
{
    static std::mutex m;
    return m;
}

namespace {

// Created by the first load() that finds it null, under the mutex, and reused by every later
// load().
FT_Library ft_library = nullptr;

// Keeps the font bytes alive as long as the face, since a FreeType memory face reads from the
// caller's buffer rather than its own copy.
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

long Font::advance(unsigned glyph, bool vertical) const
{
    std::lock_guard<std::mutex> lock(freetype_mutex());
    if (face_ == nullptr)
        return 0;
    const FT_Int32 flags = FT_LOAD_NO_SCALE | (vertical ? FT_LOAD_VERTICAL_LAYOUT : 0);
    std::vector<int32_t> &known = advances_[vertical ? 1 : 0];
    // Glyph numbers the face does not count are looked up on each call and never cached, so the
    // cache never grows past num_glyphs.
    if (face_->num_glyphs <= 0 || glyph >= static_cast<unsigned>(face_->num_glyphs)) {
        FT_Fixed adv = 0;
        return FT_Get_Advance(face_, glyph, flags, &adv) == 0 ? static_cast<long>(adv) : 0;
    }
    if (glyph >= known.size())
        known.resize(std::min<size_t>(std::max<size_t>(glyph + 1, known.size() * 2), face_->num_glyphs), kNoAdvance);
    int32_t &slot = known[glyph];
    if (slot == kNoAdvance) {
        FT_Fixed adv = 0;
        // Failures, values outside int32_t, and INT32_MIN itself are stored as 0, so no slot can
        // hold kNoAdvance and be looked up again.
        if (FT_Get_Advance(face_, glyph, flags, &adv) != 0 || adv <= INT32_MIN || adv > INT32_MAX)
            adv = 0;
        slot = static_cast<int32_t>(adv);
    }
    return slot;
}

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
    // The face goes into the holder only on success; on failure the holder dies with a null face,
    // so its destructor takes no lock while this one is held.
    holder->face = face;
    name_ = name;
    face_ = face;
    holding_ = holder;
    return true;
}

}  // namespace rendak
