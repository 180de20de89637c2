// xps_markup.cpp - namespaces and markup compatibility of XPS markup.
#include "xps_markup.h"

#include <cstdint>
#include <map>
#include <set>
#include <vector>

namespace rendak {

namespace {

const char kMarkupCompat[] = "http://schemas.openxmlformats.org/markup-compatibility/2006";
const char kXmlNs[] = "http://www.w3.org/XML/1998/namespace";

bool is_xps_namespace(const std::string &uri)
{
    // Unqualified markup is taken as XPS: the parser of a reader has no
    // other schema to apply to it.
    return uri.empty() || uri == "http://schemas.microsoft.com/xps/2005/06" ||
        uri == "http://schemas.openxps.org/oxps/v1.0";
}

bool is_key_namespace(const std::string &uri)
{
    return uri == "http://schemas.microsoft.com/xps/2005/06/resourcedictionary-key" ||
        uri == "http://schemas.openxps.org/oxps/v1.0/resourcedictionary-key";
}

bool understood(const std::string &uri)
{
    return is_xps_namespace(uri) || is_key_namespace(uri) || uri == kMarkupCompat || uri == kXmlNs;
}

std::vector<std::string> words(const std::string &s)
{
    std::vector<std::string> out;
    size_t i = 0;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n'))
            ++i;
        size_t j = i;
        while (j < s.size() && !(s[j] == ' ' || s[j] == '\t' || s[j] == '\r' || s[j] == '\n'))
            ++j;
        if (j > i)
            out.push_back(s.substr(i, j - i));
        i = j;
    }
    return out;
}

struct Scope {
    std::map<std::string, std::string> prefixes;  // "" is the default namespace
    std::set<std::string> ignorable;  // URIs
    std::set<std::string> process_content;  // "uri|local" or "uri|*"
};

void split_name(const std::string &qname, std::string &prefix, std::string &local)
{
    const size_t colon = qname.find(':');
    if (colon == std::string::npos) {
        prefix.clear();
        local = qname;
    } else {
        prefix = qname.substr(0, colon);
        local = qname.substr(colon + 1);
    }
}

class Normalizer {
public:
    std::string error;

    // Normalizes `raw` under `outer` and appends the result (none, one node
    // or, for content that is processed in place, several) to `out`.
    // The raw tree is taken apart as it goes: attribute values and text
    // move into the result and each raw child is let go once done, so that
    // a large page is not held twice.
    bool run(XmlNode &raw, const Scope &outer, std::vector<std::unique_ptr<XmlNode>> &out, int depth)
    {
        if (depth > 256)
            return fail("elements nested too deeply");
        if (raw.is_text) {
            std::unique_ptr<XmlNode> t(new XmlNode);
            t->is_text = true;
            t->name.swap(raw.name);
            out.push_back(std::move(t));
            return true;
        }
        // Most elements declare no namespace and carry no compatibility
        // attribute: they share their parent's scope.
        bool own_scope = false;
        for (const auto &a : raw.attrs) {
            const size_t colon = a.first.find(':');
            if (a.first.compare(0, 5, "xmlns") == 0) {
                own_scope = true;
                break;
            }
            if (colon != std::string::npos) {
                auto ns = outer.prefixes.find(a.first.substr(0, colon));
                if (ns != outer.prefixes.end() && ns->second == kMarkupCompat) {
                    own_scope = true;
                    break;
                }
            }
        }
        if (!own_scope)
            return element(raw, outer, out, depth);
        Scope scope = outer;
        for (const auto &a : raw.attrs) {
            if (a.first == "xmlns")
                scope.prefixes[""] = a.second;
            else if (a.first.compare(0, 6, "xmlns:") == 0)
                scope.prefixes[a.first.substr(6)] = a.second;
        }
        std::string prefix, local;
        // Compatibility attributes of this element.
        for (const auto &a : raw.attrs) {
            split_name(a.first, prefix, local);
            if (prefix.empty() || prefix == "xmlns")
                continue;
            auto ns = scope.prefixes.find(prefix);
            if (ns == scope.prefixes.end() || ns->second != kMarkupCompat)
                continue;
            if (local == "Ignorable") {
                for (const std::string &p : words(a.second)) {
                    auto it = scope.prefixes.find(p);
                    if (it == scope.prefixes.end())
                        return fail("mc:Ignorable names the undeclared prefix " + p);
                    scope.ignorable.insert(it->second);
                }
            } else if (local == "ProcessContent") {
                for (const std::string &q : words(a.second)) {
                    std::string p, l;
                    split_name(q, p, l);
                    auto it = scope.prefixes.find(p);
                    if (it == scope.prefixes.end())
                        return fail("mc:ProcessContent names the undeclared prefix " + p);
                    scope.process_content.insert(it->second + "|" + l);
                }
            } else if (local == "MustUnderstand") {
                for (const std::string &p : words(a.second)) {
                    auto it = scope.prefixes.find(p);
                    if (it == scope.prefixes.end())
                        return fail("mc:MustUnderstand names the undeclared prefix " + p);
                    if (!understood(it->second))
                        return fail("the page requires the namespace " + it->second +
                                    ", which this interpreter does not support");
                }
            } else if (local != "PreserveElements" && local != "PreserveAttributes") {
                return fail("unknown markup-compatibility attribute " + local);
            }
        }
        return element(raw, scope, out, depth);
    }

private:
    bool element(XmlNode &raw, const Scope &scope, std::vector<std::unique_ptr<XmlNode>> &out, int depth)
    {
        std::string prefix, local;
        split_name(raw.name, prefix, local);
        auto ns = scope.prefixes.find(prefix);
        if (ns == scope.prefixes.end() && !prefix.empty())
            return fail("element " + raw.name + " uses an undeclared prefix");
        static const std::string no_namespace;
        const std::string &uri = ns == scope.prefixes.end() ? no_namespace : ns->second;
        if (uri == kMarkupCompat) {
            if (local != "AlternateContent")
                return fail("mc:" + local + " outside AlternateContent");
            return alternate(raw, scope, out, depth);
        }
        if (!is_xps_namespace(uri)) {
            if (scope.ignorable.count(uri) == 0)
                return fail("the page uses the namespace " + uri + " (element " + local +
                            "), which this interpreter does not support and the page does not declare ignorable");
            if (scope.process_content.count(uri + "|" + local) == 0 && scope.process_content.count(uri + "|*") == 0)
                return true;
            for (auto &c : raw.children) {
                if (!run(*c, scope, out, depth + 1))
                    return false;
                c.reset();
            }
            return true;
        }
        std::unique_ptr<XmlNode> n(new XmlNode);
        n->name = std::move(local);
        n->attrs.reserve(raw.attrs.size());
        for (auto &a : raw.attrs) {
            if (a.first.find(':') == std::string::npos) {
                // Unprefixed (nearly all): taken over as it is.
                if (a.first != "xmlns")
                    n->attrs.emplace_back(std::move(a.first), std::move(a.second));
                continue;
            }
            std::string ap, al;
            split_name(a.first, ap, al);
            if (ap.empty()) {
                if (al != "xmlns")
                    n->attrs.emplace_back(std::move(al), std::move(a.second));
                continue;
            }
            if (ap == "xmlns")
                continue;
            std::string auri;
            if (ap == "xml") {
                auri = kXmlNs;
            } else {
                auto it = scope.prefixes.find(ap);
                if (it == scope.prefixes.end())
                    return fail("attribute " + a.first + " uses an undeclared prefix");
                auri = it->second;
            }
            if (auri == kMarkupCompat)
                continue;
            if (auri == kXmlNs)
                n->attrs.emplace_back("xml:" + al, a.second);
            else if (is_key_namespace(auri) && al == "Key")
                n->attrs.emplace_back("x:Key", a.second);
            else if (is_xps_namespace(auri))
                n->attrs.emplace_back(al, a.second);
            else if (scope.ignorable.count(auri) == 0)
                return fail("the page uses the namespace " + auri + " (attribute " + al +
                            "), which this interpreter does not support and the page does not declare ignorable");
        }
        raw.attrs.clear();
        raw.attrs.shrink_to_fit();
        n->children.reserve(raw.children.size());
        for (auto &c : raw.children) {
            if (!run(*c, scope, n->children, depth + 1))
                return false;
            c.reset();
        }
        out.push_back(std::move(n));
        return true;
    }

    bool fail(const std::string &message)
    {
        if (error.empty())
            error = message;
        return false;
    }

    bool alternate(XmlNode &raw, const Scope &scope, std::vector<std::unique_ptr<XmlNode>> &out, int depth)
    {
        XmlNode *chosen = nullptr;
        Scope chosen_scope;
        for (const auto &c : raw.children) {
            if (c->is_text)
                continue;
            Scope inner = scope;
            for (const auto &a : c->attrs) {
                if (a.first == "xmlns")
                    inner.prefixes[""] = a.second;
                else if (a.first.compare(0, 6, "xmlns:") == 0)
                    inner.prefixes[a.first.substr(6)] = a.second;
            }
            std::string prefix, local;
            split_name(c->name, prefix, local);
            auto ns = inner.prefixes.find(prefix);
            if (ns == inner.prefixes.end() || ns->second != kMarkupCompat) {
                if (ns != inner.prefixes.end() && scope.ignorable.count(ns->second) != 0)
                    continue;  // an ignorable element: left out
                return fail("AlternateContent holds " + c->name + ", neither Choice nor Fallback");
            }
            if (chosen != nullptr)
                continue;
            if (local == "Choice") {
                const std::string *requires_ = nullptr;
                for (const auto &a : c->attrs)
                    if (a.first == "Requires")
                        requires_ = &a.second;
                if (requires_ == nullptr)
                    return fail("mc:Choice without Requires");
                bool all = true;
                for (const std::string &p : words(*requires_)) {
                    auto it = inner.prefixes.find(p);
                    if (it == inner.prefixes.end())
                        return fail("mc:Choice requires the undeclared prefix " + p);
                    all = all && understood(it->second);
                }
                if (all) {
                    chosen = c.get();
                    chosen_scope = inner;
                }
            } else if (local == "Fallback") {
                chosen = c.get();
                chosen_scope = inner;
            } else {
                return fail("AlternateContent holds mc:" + local);
            }
        }
        if (chosen == nullptr)
            return true;
        for (auto &c : chosen->children) {
            if (!run(*c, chosen_scope, out, depth + 1))
                return false;
            c.reset();
        }
        return true;
    }
};

}  // namespace

std::unique_ptr<XmlNode> normalize_markup(const XmlNode &raw, std::string &error)
{
    std::unique_ptr<XmlNode> copy = raw.clone();
    return normalize_markup(std::move(copy), error);
}

std::unique_ptr<XmlNode> normalize_markup(std::unique_ptr<XmlNode> raw, std::string &error)
{
    Normalizer n;
    std::vector<std::unique_ptr<XmlNode>> out;
    Scope scope;
    scope.prefixes["xml"] = kXmlNs;
    if (!n.run(*raw, scope, out, 0)) {
        error = n.error;
        return nullptr;
    }
    if (out.size() != 1 || out[0]->is_text) {
        error = "the root element is not XPS markup";
        return nullptr;
    }
    return std::move(out[0]);
}

std::string markup_as_utf8(const std::string &data)
{
    if (data.size() < 2)
        return data;
    const unsigned char b0 = static_cast<unsigned char>(data[0]), b1 = static_cast<unsigned char>(data[1]);
    const bool le = b0 == 0xFF && b1 == 0xFE, be = b0 == 0xFE && b1 == 0xFF;
    if (!le && !be)
        return data;
    std::string out;
    out.reserve(data.size() / 2 + 16);
    auto unit = [&](size_t i) -> uint32_t {
        const unsigned char x = static_cast<unsigned char>(data[i]), y = static_cast<unsigned char>(data[i + 1]);
        return le ? uint32_t(x) | uint32_t(y) << 8 : uint32_t(x) << 8 | y;
    };
    for (size_t i = 2; i + 1 < data.size(); i += 2) {
        uint32_t cp = unit(i);
        if (cp >= 0xD800 && cp < 0xDC00 && i + 3 < data.size()) {
            const uint32_t lo = unit(i + 2);
            if (lo >= 0xDC00 && lo < 0xE000) {
                cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
                i += 2;
            } else {
                cp = 0xFFFD;
            }
        } else if (cp >= 0xD800 && cp < 0xE000) {
            cp = 0xFFFD;
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    // The declaration may still name UTF-16; the parser reads UTF-8 alone.
    return out;
}

std::unique_ptr<XmlNode> parse_markup(const std::string &data, std::string &error)
{
    const bool utf16 =
        data.size() >= 2 && ((data[0] == '\xFF' && data[1] == '\xFE') || (data[0] == '\xFE' && data[1] == '\xFF'));
    std::unique_ptr<XmlNode> raw = parse_xml(utf16 ? markup_as_utf8(data) : data, error);
    if (!raw)
        return nullptr;
    return normalize_markup(std::move(raw), error);
}

}  // namespace rendak
