// xml_tree.cpp - a small element tree of page markup, parsed with GLib's markup
// parser.
#include "xml_tree.h"

#include <glib.h>

#include <algorithm>
#include <cstring>

namespace rendak {

// Builds an element tree from markup fed to GLib's markup parser, whole or in pieces. The parser's
// callbacks keep a stack of open elements in a Builder: each start tag becomes the root or a child
// of the top element and is pushed, each end tag pops, and non-blank text becomes a text child of
// the top element. Attribute names are interned in one table per tree, shared by all its nodes and
// their clones, so an attribute holds only its name's address. XmlParser holds back the first
// three bytes so that a UTF-8 byte order mark is dropped before the parser sees anything. intern
// returns the held copy of a name, adding it on first sight.
const std::string &XmlNames::intern(std::string_view name)
{
    auto it = index_.find(name);
    if (it != index_.end())
        return *it->second;
    // names_ is a deque, so appending never moves the strings already held, and the views used as
    // index keys stay valid.
    names_.emplace_back(name);
    const std::string *held = &names_.back();
    index_.emplace(std::string_view(*held), held);
    return *held;
}

const std::string *XmlNode::attr(const std::string &key) const
{
    for (const auto &a : attrs)
        if (*a.key == key)
            return &a.value;
    return nullptr;
}

void XmlNode::set_attr(const std::string &key, const std::string &value)
{
    for (auto &a : attrs) {
        if (*a.key == key) {
            a.value = value;
            return;
        }
    }
    // A node built by hand may have no table; it gets its own here, not shared with any other
    // node.
    if (!names)
        names = std::make_shared<XmlNames>();
    attrs.push_back(XmlAttr {&names->intern(key), value});
}

bool XmlNode::remove_attr(const std::string &key)
{
    for (auto it = attrs.begin(); it != attrs.end(); ++it) {
        if (*it->key == key) {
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
    // The copied attributes point into this same table, so sharing it keeps their keys alive
    // however long the original lives.
    n->names = names;
    for (const auto &c : children)
        n->children.push_back(c->clone());
    return n;
}

namespace {

// Deeper nesting than this is refused (the parser and our walks recurse).
constexpr size_t kMaxDepth = 128;

struct Builder {
    std::shared_ptr<XmlNames> names = std::make_shared<XmlNames>();
    std::unique_ptr<XmlNode> root;
    std::vector<XmlNode *> stack;
};

void on_start(GMarkupParseContext *, const gchar *name, const gchar **names, const gchar **values, gpointer user,
              GError **error)
{
    Builder *b = static_cast<Builder *>(user);
    // A second top-level element (empty stack but a root already) or a depth of 128 is refused;
    // the error set here stops GLib's parse.
    if (b->stack.size() >= kMaxDepth || (b->stack.empty() && b->root)) {
        g_set_error(error, G_MARKUP_ERROR, G_MARKUP_ERROR_INVALID_CONTENT, "%s",
                    b->root && b->stack.empty() ? "more than one root element" : "elements nested too deeply");
        return;
    }
    std::unique_ptr<XmlNode> n(new XmlNode);
    n->name = name;
    n->names = b->names;
    size_t count = 0;
    // GLib gives names and values as null-ended arrays of the same length.
    while (names[count] != nullptr)
        ++count;
    n->attrs.reserve(count);
    for (size_t i = 0; i < count; ++i)
        n->attrs.push_back(XmlAttr {&b->names->intern(names[i]), values[i]});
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
    // Text made only of blanks, such as indentation, is dropped; other text is kept whole, blanks
    // included.
    bool blank = true;
    for (gsize i = 0; i < len && blank; ++i)
        blank = text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n';
    if (blank)
        return;
    std::unique_ptr<XmlNode> n(new XmlNode);
    n->is_text = true;
    n->name.assign(text, len);
    n->names = b->names;
    b->stack.back()->children.push_back(std::move(n));
}

}  // namespace

struct XmlParser::Impl {
    Builder b;
    GMarkupParseContext *ctx = nullptr;
    GError *err = nullptr;
    std::string head;  // the first bytes, until a byte order mark can be told
    bool started = false;
    bool failed = false;

    bool parse(const char *data, size_t size)
    {
        if (!failed && size > 0 && !g_markup_parse_context_parse(ctx, data, static_cast<gssize>(size), &err))
            failed = true;
        return !failed;
    }
    // Hands the first bytes over, without their byte order mark.
    bool start()
    {
        started = true;
        // For "\xEF\xBB\xBF<a/>" the head holds the three mark bytes, nothing of it is parsed, and
        // "<a/>" follows in feed.
        const size_t skip = head.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
        const bool ok = parse(head.data() + skip, head.size() - skip);
        // Swapping with an empty string releases the head's buffer.
        std::string().swap(head);
        return ok;
    }
};

XmlParser::XmlParser() : impl_(new Impl)
{
    static const GMarkupParser parser = {on_start, on_end, on_text, nullptr, nullptr};
    impl_->ctx = g_markup_parse_context_new(&parser, static_cast<GMarkupParseFlags>(0), &impl_->b, nullptr);
}

XmlParser::~XmlParser()
{
    g_markup_parse_context_free(impl_->ctx);
    g_clear_error(&impl_->err);
}

bool XmlParser::feed(const char *data, size_t size)
{
    Impl &m = *impl_;
    if (!m.started) {
        // Before start the head holds fewer than three bytes, so the subtraction cannot wrap:
        // feeds of 1 then 5 bytes take 1, then 2 more and start.
        const size_t take = std::min(size, 3 - m.head.size());
        m.head.append(data, take);
        data += take;
        size -= take;
        if (m.head.size() < 3)
            return true;
        if (!m.start())
            return false;
    }
    return m.parse(data, size);
}

std::unique_ptr<XmlNode> XmlParser::finish(std::string &error)
{
    Impl &m = *impl_;
    // Markup under three bytes never started; it is handed over here, and end_parse then reports
    // unclosed elements.
    bool ok = (m.started || m.start()) && !m.failed && g_markup_parse_context_end_parse(m.ctx, &m.err);
    if (!ok || !m.b.root) {
        error = m.err != nullptr && m.err->message != nullptr ? m.err->message : "no root element";
        return nullptr;
    }
    return std::move(m.b.root);
}

std::unique_ptr<XmlNode> parse_xml(const std::string &data, std::string &error)
{
    XmlParser parser;
    // feed's result is not needed: a failure stays recorded and finish reports it.
    parser.feed(data.data(), data.size());
    return parser.finish(error);
}

}  // namespace rendak
