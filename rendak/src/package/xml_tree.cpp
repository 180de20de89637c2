// xml_tree.cpp - a small element tree of page markup, parsed with GLib's markup
// parser.
#include "xml_tree.h"

#include <glib.h>

#include <cstring>

namespace rendak {

const std::string *XmlNode::attr(const std::string &key) const
{
    for (const auto &a : attrs)
        if (a.first == key)
            return &a.second;
    return nullptr;
}

void XmlNode::set_attr(const std::string &key, const std::string &value)
{
    for (auto &a : attrs) {
        if (a.first == key) {
            a.second = value;
            return;
        }
    }
    attrs.emplace_back(key, value);
}

bool XmlNode::remove_attr(const std::string &key)
{
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        if (it->first == key) {
            attrs.erase(it);
            return true;
        }
    }
    return false;
}

XmlNode *XmlNode::child(const std::string &element) const
{
    for (const auto &c : children)
        if (!c->is_text && c->name == element)
            return c.get();
    return nullptr;
}

std::unique_ptr<XmlNode> XmlNode::clone() const
{
    std::unique_ptr<XmlNode> n(new XmlNode);
    n->is_text = is_text;
    n->name = name;
    n->attrs = attrs;
    for (const auto &c : children)
        n->children.push_back(c->clone());
    return n;
}

namespace {

// Deeper nesting than this is refused (the parser and our walks recurse).
constexpr size_t kMaxDepth = 128;

struct Builder {
    std::unique_ptr<XmlNode> root;
    std::vector<XmlNode *> stack;
};

void on_start(GMarkupParseContext *, const gchar *name, const gchar **names, const gchar **values, gpointer user,
              GError **error)
{
    Builder *b = static_cast<Builder *>(user);
    if (b->stack.size() >= kMaxDepth || (b->stack.empty() && b->root)) {
        g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "%s",
                    b->root && b->stack.empty() ? "more than one root element" : "elements nested too deeply");
        return;
    }
    std::unique_ptr<XmlNode> n(new XmlNode);
    n->name = name;
    size_t count = 0;
    while (names[count] != nullptr)
        ++count;
    n->attrs.reserve(count);
    for (size_t i = 0; i < count; ++i)
        n->attrs.emplace_back(names[i], values[i]);
    XmlNode *raw = n.get();
    if (b->stack.empty())
        b->root = std::move(n);
    else
        b->stack.back()->children.push_back(std::move(n));
    b->stack.push_back(raw);
}

void on_end(GMarkupParseContext *, const gchar *, gpointer user, GError **)
{
    Builder *b = static_cast<Builder *>(user);
    if (!b->stack.empty())
        b->stack.pop_back();
}

void on_text(GMarkupParseContext *, const gchar *text, gsize len, gpointer user, GError **)
{
    Builder *b = static_cast<Builder *>(user);
    if (b->stack.empty())
        return;
    bool blank = true;
    for (gsize i = 0; i < len && blank; ++i)
        blank = text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n';
    if (blank)
        return;
    std::unique_ptr<XmlNode> n(new XmlNode);
    n->is_text = true;
    n->name.assign(text, len);
    b->stack.back()->children.push_back(std::move(n));
}

}  // namespace

std::unique_ptr<XmlNode> parse_xml(const std::string &data, std::string &error)
{
    static const GMarkupParser parser = {on_start, on_end, on_text, nullptr, nullptr};
    Builder b;
    size_t skip = data.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    GMarkupParseContext *ctx = g_markup_parse_context_new(&parser, static_cast<GMarkupParseFlags>(0), &b, nullptr);
    GError *err = nullptr;
    bool ok = g_markup_parse_context_parse(ctx, data.data() + skip, static_cast<gssize>(data.size() - skip), &err) &&
        g_markup_parse_context_end_parse(ctx, &err);
    g_markup_parse_context_free(ctx);
    if (!ok || !b.root) {
        error = err != nullptr && err->message != nullptr ? err->message : "no root element";
        g_clear_error(&err);
        return nullptr;
    }
    return std::move(b.root);
}

}  // namespace rendak
