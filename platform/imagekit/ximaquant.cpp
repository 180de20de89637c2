// Octree colour quantizer: every pixel is added to a tree of depth
// nColorBits; whenever there are more leaves than nMaxColors, the deepest
// reducible node is merged into a leaf. The palette is the average colour of
// every leaf.
#include <string.h>

#include "platform/imagekit/ximage.h"

// A leaf sums the channels of every pixel routed to it in 64-bit totals, with `pixels` as their
// count, so its palette colour is each sum divided by the count; an inner node has up to eight
// children, one per combination of a bit from each channel, and sits on the reducible list of its
// level.
struct CQuantizer::Node {
    bool leaf = false;
    uint32_t pixels = 0;
    uint64_t red = 0, green = 0, blue = 0;
    Node *child[8] = {};
    Node *next = nullptr;  // next reducible node on the same level
};

// Clamps both limits: nMaxColors 1 becomes 2 and 300 becomes 256; nColorBits 0 becomes 1 and 9
// becomes 8, so every inner level stays a valid index into the eight-entry mask in AddColor.
CQuantizer::CQuantizer(uint32_t nMaxColors, uint32_t nColorBits)
    : max_colors_(nMaxColors < 2 ? 2 : (nMaxColors > 256 ? 256 : nMaxColors))
    , color_bits_(nColorBits < 1 ? 1 : (nColorBits > 8 ? 8 : nColorBits))
{
}

CQuantizer::~CQuantizer()
{
    if (tree_)
        DeleteTree(&tree_);
}

void CQuantizer::DeleteTree(Node **node)
{
    // Iterative walk, so that no depth of recursion depends on the input.
    std::vector<Node *> stack {*node};
    while (!stack.empty()) {
        Node *n = stack.back();
        stack.pop_back();
        for (Node *c : n->child)
            if (c)
                stack.push_back(c);
        delete n;
    }
    *node = nullptr;
}

void CQuantizer::AddColor(Node **pnode, uint8_t r, uint8_t g, uint8_t b, uint32_t level)
{
    static const uint8_t mask[8] = {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01};
    for (;;) {
        if (!*pnode) {
            Node *n = new Node;
            // Only nodes made at depth color_bits_ are leaves and counted; shallower ones are
            // pushed onto the front of their level's reducible list.
            n->leaf = level == color_bits_;
            if (n->leaf) {
                leaf_count_++;
            } else {
                n->next = reducible_[level];
                reducible_[level] = n;
            }
            *pnode = n;
        }
        Node *n = *pnode;
        // Also stops at a node that ReduceTree merged, so later pixels of that branch join the
        // merged average.
        if (n->leaf) {
            n->pixels++;
            n->red += r;
            n->green += g;
            n->blue += b;
            return;
        }
        // At level 0, r 0xFF, g 0x00 and b 0x80 give index 4 | 0 | 1 = 5.
        int shift = 7 - int(level);
        int index =
            (((r & mask[level]) >> shift) << 2) | (((g & mask[level]) >> shift) << 1) | ((b & mask[level]) >> shift);
        pnode = &n->child[index];
        level++;
    }
}

void CQuantizer::ReduceTree()
{
    // Searches upward from the deepest inner level; level 0 is taken even when its list is empty,
    // and the null check below then leaves the tree as it is.
    int i = int(color_bits_) - 1;
    while (i > 0 && !reducible_[i])
        i--;
    Node *n = reducible_[i];
    if (!n)
        return;
    reducible_[i] = n->next;
    uint32_t children = 0;
    for (Node *&c : n->child) {
        if (!c)
            continue;
        n->red += c->red;
        n->green += c->green;
        n->blue += c->blue;
        n->pixels += c->pixels;
        delete c;  // children of a node on the deepest reducible level are leaves
        c = nullptr;
        children++;
    }
    n->leaf = true;
    // k children become one leaf, so three merged leaves lower the count by two.
    leaf_count_ -= children - 1;
}

bool CQuantizer::ProcessImage(const CxImage &image)
{
    if (!image.IsValid())
        return false;
    for (long y = 0; y < image.GetHeight(); y++)
        for (long x = 0; x < image.GetWidth(); x++) {
            RGBQUAD c = image.GetPixelColor(x, y);
            AddColor(&tree_, c.rgbRed, c.rgbGreen, c.rgbBlue, 0);
            while (leaf_count_ > max_colors_)
                ReduceTree();
        }
    return true;
}

void CQuantizer::GetPaletteColors(const Node *node, RGBQUAD *prgb, uint32_t *index) const
{
    // Children are pushed from 7 down to 0 so child 0 pops first, giving palette entries in
    // child-index order.
    std::vector<const Node *> stack {node};
    while (!stack.empty()) {
        const Node *n = stack.back();
        stack.pop_back();
        if (!n)
            continue;
        if (n->leaf) {
            if (*index < max_colors_ && n->pixels) {
                prgb[*index].rgbRed = uint8_t(n->red / n->pixels);
                prgb[*index].rgbGreen = uint8_t(n->green / n->pixels);
                prgb[*index].rgbBlue = uint8_t(n->blue / n->pixels);
                prgb[*index].rgbReserved = 0;
                (*index)++;
            }
            continue;
        }
        for (int i = 7; i >= 0; i--)
            stack.push_back(n->child[i]);
    }
}

void CQuantizer::SetColorTable(RGBQUAD *prgb) const
{
    // Entries past the leaves found stay zero; prgb must hold max_colors_ entries.
    memset(prgb, 0, sizeof(RGBQUAD) * max_colors_);
    uint32_t index = 0;
    if (tree_)
        GetPaletteColors(tree_, prgb, &index);
}
