// A small element tree of page markup, parsed with GLib's markup parser
// (comments and processing instructions are dropped; text is kept).
#ifndef RENDAK_XML_TREE_H
#define RENDAK_XML_TREE_H

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace rendak {

struct XmlNode {
    bool is_text = false;
    std::string name;  // element name, or the text itself
    std::vector<std::pair<std::string, std::string>> attrs;
    std::vector<std::unique_ptr<XmlNode>> children;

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

}  // namespace rendak

#endif
