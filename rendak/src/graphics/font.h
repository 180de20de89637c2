// An embedded font as a FreeType face, shared by every run that uses it.
#ifndef RENDAK_GRAPHICS_FONT_H
#define RENDAK_GRAPHICS_FONT_H

#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

typedef struct FT_FaceRec_ *FT_Face;

namespace rendak {

class Font {
public:
    Font() = default;
    Font(const Font &) = delete;
    Font &operator=(const Font &) = delete;
    ~Font();
    bool load(const std::string &name, std::string data, int index, std::string &error);
    FT_Face face() const { return face_; }
    const std::string &name() const { return name_; }
    // The face and its bytes; whoever keeps the face beyond the font keeps this.
    const std::shared_ptr<void> &holding() const { return holding_; }
    // Serializes FreeType calls on faces of this program.
    static std::mutex &freetype_mutex();
    // The advance of a glyph in font units (vertical: of the vertical
    // layout), 0 where the font gives none; each looked up once.  Takes
    // freetype_mutex() itself.
    long advance(unsigned glyph, bool vertical) const;

private:
    std::string name_;
    FT_Face face_ = nullptr;
    std::shared_ptr<void> holding_;
    // Advances looked up so far, by glyph (kNoAdvance: not yet).
    static constexpr int32_t kNoAdvance = INT32_MIN;
    mutable std::vector<int32_t> advances_[2];

public:
    // A device keeps what it derives from the font here (gone before the face).
    mutable std::shared_ptr<void> device_data;
};

}  // namespace rendak

#endif
