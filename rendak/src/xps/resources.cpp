// resources.cpp - resource dictionaries: those of the page, of its
// canvases and remote ones, in scope nearest first, and properties given
// by a resource.
#include "walker.h"

#include "package/part_names.h"
#include "values.h"

namespace rendak {

// Accepts "{StaticResource Brush1}" with key "Brush1", trimmed. An empty value fails the compare
// before back() is reached.
bool PageWalker::static_resource(const std::string &value, std::string &key)
{
    const std::string s = trim(value);
    const std::string head = "{StaticResource";
    if (s.compare(0, head.size(), head) != 0 || s.back() != '}')
        return false;
    key = trim(s.substr(head.size(), s.size() - head.size() - 1));
    return true;
}

// Dictionaries are appended in document order. A remote one is keyed and based on its lowercased
// resolved part name, an inline one on the given base. A remote one that cannot be loaded fails
// the whole call.
bool PageWalker::push_resources(const XmlNode &n, const std::string &prop, const std::string &base)
{
    const XmlNode *res = n.child(prop);
    if (res == nullptr)
        return true;
    for (const auto &c : res->children) {
        if (c->is_text || c->name != "ResourceDictionary")
            continue;
        if (const std::string *src = c->attr("Source")) {
            const std::string name = lower(resolve_part_name(base, *src));
            std::string e;
            const XmlNode *remote = x_.remote_dictionary(name, e);
            if (remote == nullptr)
                return fail(e);
            dicts_.push_back(Resource {remote, name});
        } else {
            dicts_.push_back(Resource {c.get(), base});
        }
    }
    return true;
}

// Searches from the last pushed dictionary backwards, so later dictionaries shadow earlier ones.
// Within one dictionary the first matching key wins. On a match base becomes that dictionary's
// base.
const XmlNode *PageWalker::lookup(const std::string &key, std::string &base)
{
    for (size_t i = dicts_.size(); i-- > 0;) {
        for (const auto &c : dicts_[i].dict->children) {
            if (c->is_text)
                continue;
            const std::string *k = c->attr("x:Key");
            if (k != nullptr && *k == key) {
                base = dicts_[i].base;
                return c.get();
            }
        }
    }
    return nullptr;
}

// An attribute wins over the property element. A resource reference yields its element, other
// attribute text yields text, and the property element yields its first element child. With
// neither, both stay null and the call still succeeds.
bool PageWalker::property(const XmlNode &n, const char *attr, const std::string &prop_element, std::string &base,
                          const XmlNode *&element, const std::string *&text)
{
    element = nullptr;
    text = nullptr;
    if (const std::string *v = n.attr(attr)) {
        std::string key;
        if (static_resource(*v, key)) {
            element = lookup(key, base);
            if (element == nullptr)
                return fail("the resource " + key + " is not defined");
            return true;
        }
        text = v;
        return true;
    }
    if (const XmlNode *p = n.child(prop_element)) {
        for (const auto &c : p->children)
            if (!c->is_text) {
                element = c.get();
                return true;
            }
    }
    return true;
}

}  // namespace rendak
