// A small element tree of page markup, parsed with GLib's markup parser
// (comments and processing instructions are dropped; text is kept).
//
// A page's markup is mostly attributes, so they are held tightly: each
// attribute name is held once per tree (XmlNames) and an attribute is its
// name's address and its value.
#ifndef RENDAK_XML_TREE_H
#define RENDAK_XML_TREE_H

#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace rendak {

// The attribute names of a tree, each held once, at an address that stays
// while the table lives.
class XmlNames {
public:
    const std::string &intern(std::string_view name);

private:
    std::deque<std::string> names_;
    std::unordered_map<std::string_view, const std::string *> index_;
};

struct XmlAttr {
    const std::string *key;  // in the tree's XmlNames
    std::string value;

    const std::string &name() const { return *key; }
};

struct XmlNode {
    bool is_text = false;
    std::string name;  // element name, or the text itself
    std::vector<XmlAttr> attrs;
    std::vector<std::unique_ptr<XmlNode>> children;
    // The names of the attributes, shared by all the nodes of a tree (and
    // its clones).
    std::shared_ptr<XmlNames> names;

    const std::string *attr(const std::string &key) const;
    void set_attr(const std::string &key, const std::string &value);
    bool remove_attr(const std::string &key);
    // The first child element of that name, or null.
    XmlNode *child(const std::string &element) const;
    std::unique_ptr<XmlNode> clone() const;
};

// Parses `data` (UTF-8, an optional byte order mark).  Null with a message
// when the markup is not well formed.
std::unique_ptr<XmlNode> parse_xml(const std::string &data, std::string &error);

// The same for markup given in pieces, so that its bytes need not be held
// whole while its tree is built.
class XmlParser {
public:
    XmlParser();
    ~XmlParser();
    XmlParser(const XmlParser &) = delete;
    XmlParser &operator=(const XmlParser &) = delete;

    // The next bytes.  False once the markup is known not to be well formed
    // (finish() then tells why).
    bool feed(const char *data, size_t size);
    // The tree of all the bytes fed, or null with a message.
    std::unique_ptr<XmlNode> finish(std::string &error);

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace rendak

#endif
