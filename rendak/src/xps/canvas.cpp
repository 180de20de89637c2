// canvas.cpp - Canvas elements: their content drawn as one group where an
// opacity or an opacity mask asks for it.
#include "walker.h"

namespace rendak {

bool PageWalker::canvas(const XmlNode &n, const std::string &base)
{
    Scope scope(*this);
    dev_.save();
    Common c;
    bool ok = push_resources(n, "Canvas.Resources", base) && begin_common(n, base, c);
    if (ok) {
        const bool has_mask = n.attr("OpacityMask") != nullptr || n.child("Canvas.OpacityMask") != nullptr;
        const bool group = c.opacity < 1 || has_mask;
        if (group)
            dev_.begin_group(nullptr);
        // The mask comes after the content: in relative units it spans
        // the bounding box of what the canvas holds.
        Bounds content;
        if (has_mask)
            collectors_.push_back(&content);
        for (const auto &child : n.children)
            if (!(ok = element(*child, base)))
                break;
        if (has_mask) {
            collectors_.pop_back();
            double bbox[4] = {0, 0, 0, 0};
            content.in_user_space(dev_.ctm(), bbox);
            ok = ok && mask_of(n, base, bbox, c);
        }
        if (group)
            dev_.end_group(c.opacity, ok && c.masked ? &c.mask : nullptr);
    }
    dev_.restore();
    return ok;
}

}  // namespace rendak
