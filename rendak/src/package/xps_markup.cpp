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

    // Ignorable counts for namespaces this interpreter does not understand
    // only: an understood namespace is processed whatever Ignorable says.
    bool ignored(const std::string &uri) const { return ignorable.count(uri) != 0 && !understood(uri); }
    bool processed(const std::string &uri, const std::string &local) const
    {
        return process_content.count(uri + "|" + local) != 0 || process_content.count(uri + "|*") != 0;
    }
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

// The five compatibility-rule attributes, the only attributes of the
// markup-compatibility namespace (Requires of Choice is unprefixed).
bool is_compat_attribute(const std::string &local)
{
    switch (local.size()) {
    case 9:
        return local == "Ignorable";
    case 14:
        return local == "MustUnderstand" || local == "ProcessContent";
    case 16:
        return local == "PreserveElements";
    case 18:
        return local == "PreserveAttributes";
    default:
        return false;
    }
}

void declare_namespaces(const XmlNode &raw, Scope &scope)
{
    for (const auto &a : raw.attrs) {
        if (a.name() == "xmlns")
            scope.prefixes[""] = a.value;
        else if (a.name().compare(0, 6, "xmlns:") == 0)
            scope.prefixes[a.name().substr(6)] = a.value;
    }
}

class Normalizer {
public:
    std::string error;

    // Normalizes `raw` under `outer` and appends the result (none, one node
    // or, for content that is processed in place, several) to `out`.
    // The raw tree becomes the result: its nodes are renamed and their
    // attributes rewritten where they stand, and what the result leaves
    // out is let go at once, so that a large page is never held twice.
    bool run(std::unique_ptr<XmlNode> raw_node, const Scope &outer, std::vector<std::unique_ptr<XmlNode>> &out,
             int depth)
    {
        if (depth > 256)
            return fail("elements nested too deeply");
        XmlNode &raw = *raw_node;
        if (raw.is_text) {
            out.push_back(std::move(raw_node));
            return true;
        }
        // Most elements declare no namespace and carry no compatibility
        // attribute: they share their parent's scope.
        bool own_scope = false;
        for (const auto &a : raw.attrs) {
            const size_t colon = a.name().find(':');
            if (a.name().compare(0, 5, "xmlns") == 0) {
                own_scope = true;
                break;
            }
            if (colon != std::string::npos) {
                auto ns = outer.prefixes.find(a.name().substr(0, colon));
                if (ns != outer.prefixes.end() && ns->second == kMarkupCompat) {
                    own_scope = true;
                    break;
                }
            }
        }
        if (!own_scope)
            return element(std::move(raw_node), outer, out, depth);
        Scope scope = outer;
        declare_namespaces(raw, scope);
        if (!compat_attributes(raw, scope))
            return false;
        return element(std::move(raw_node), scope, out, depth);
    }

private:
    bool fail(const std::string &message)
    {
        if (error.empty())
            error = message;
        return false;
    }

    // The namespace `prefix` stands for in `scope`; false when undeclared.
    static bool resolve(const Scope &scope, const std::string &prefix, std::string &uri)
    {
        auto it = scope.prefixes.find(prefix);
        if (it == scope.prefixes.end())
            return false;
        uri = it->second;
        return true;
    }

    // Checks the compatibility-rule attributes of `raw` (its namespaces
    // declared in `scope` already) and applies them to `scope`.  Their order
    // on the element does not matter: Ignorable is taken first.
    bool compat_attributes(const XmlNode &raw, Scope &scope)
    {
        const std::string *ignorable = nullptr, *must_understand = nullptr, *process_content = nullptr;
        std::vector<std::pair<const char *, const std::string *>> preserve;
        std::string prefix, local, uri;
        for (const auto &a : raw.attrs) {
            split_name(a.name(), prefix, local);
            if (prefix.empty() || prefix == "xmlns" || !resolve(scope, prefix, uri) || uri != kMarkupCompat)
                continue;
            if (local == "Ignorable")
                ignorable = &a.value;
            else if (local == "MustUnderstand")
                must_understand = &a.value;
            else if (local == "ProcessContent")
                process_content = &a.value;
            else if (local == "PreserveElements")
                preserve.emplace_back("mc:PreserveElements", &a.value);
            else if (local == "PreserveAttributes")
                preserve.emplace_back("mc:PreserveAttributes", &a.value);
            else
                return fail("unknown markup-compatibility attribute mc:" + local);
        }
        std::set<std::string> own_ignorable;
        if (ignorable != nullptr) {
            for (const std::string &p : words(*ignorable)) {
                if (!resolve(scope, p, uri))
                    return fail("mc:Ignorable names the undeclared prefix " + p);
                // Declared ignorable again: what ProcessContent said of the
                // namespace further out no longer holds.
                const std::string key = uri + "|";
                auto it = scope.process_content.lower_bound(key);
                while (it != scope.process_content.end() && it->compare(0, key.size(), key) == 0)
                    it = scope.process_content.erase(it);
                scope.ignorable.insert(uri);
                own_ignorable.insert(uri);
            }
        }
        if (must_understand != nullptr) {
            for (const std::string &p : words(*must_understand)) {
                if (!resolve(scope, p, uri))
                    return fail("mc:MustUnderstand names the undeclared prefix " + p);
                if (!understood(uri))
                    return fail("the page requires the namespace " + uri +
                                " (mc:MustUnderstand), which this interpreter does not support");
            }
        }
        // ProcessContent and the Preserve lists name elements (or attributes)
        // of namespaces that the same element declares ignorable.
        if (process_content != nullptr)
            preserve.emplace_back("mc:ProcessContent", process_content);
        for (const auto &list : preserve) {
            for (const std::string &q : words(*list.second)) {
                split_name(q, prefix, local);
                if (!resolve(scope, prefix, uri))
                    return fail(std::string(list.first) + " names the undeclared prefix " + prefix);
                if (own_ignorable.count(uri) == 0)
                    return fail(std::string(list.first) + " names " + q + " of the namespace " + uri +
                                ", which mc:Ignorable of the same element does not declare ignorable");
                if (list.second == process_content)
                    scope.process_content.insert(uri + "|" + local);
            }
        }
        return true;
    }

    // Checks the attributes of the markup-compatibility element `el`, named
    // `what`, other than the compatibility-rule attributes: namespace
    // declarations, Requires on Choice (`requires_allowed`) and attributes
    // of ignored namespaces may stand there, nothing else.
    bool mc_element_attributes(const XmlNode &el, const Scope &scope, const std::string &what, bool requires_allowed)
    {
        std::string prefix, local, uri;
        for (const auto &a : el.attrs) {
            split_name(a.name(), prefix, local);
            if (prefix == "xmlns" || (prefix.empty() && local == "xmlns"))
                continue;
            if (prefix.empty()) {
                if (requires_allowed && local == "Requires")
                    continue;
                return fail(what + " carries the unprefixed attribute " + local +
                            (requires_allowed ? " (only Requires may be unprefixed there)"
                                              : " (its attributes must all be prefixed)"));
            }
            if (!resolve(scope, prefix, uri))
                return fail("attribute " + a.name() + " uses an undeclared prefix");
            if (uri == kXmlNs)
                return fail(what + " carries " + a.name() + ", which markup compatibility forbids on its own elements");
            if (uri == kMarkupCompat || scope.ignored(uri))
                continue;
            if (understood(uri))
                return fail(what + " carries the attribute " + a.name() + ", which it does not define");
            return fail(what + " carries the attribute " + a.name() + " of the namespace " + uri +
                        ", which this interpreter does not support and the page does not declare ignorable");
        }
        return true;
    }

    bool element(std::unique_ptr<XmlNode> raw_node, const Scope &scope, std::vector<std::unique_ptr<XmlNode>> &out,
                 int depth)
    {
        XmlNode &raw = *raw_node;
        std::string prefix, local;
        split_name(raw.name, prefix, local);
        auto ns = scope.prefixes.find(prefix);
        if (ns == scope.prefixes.end() && !prefix.empty())
            return fail("element " + raw.name + " uses an undeclared prefix");
        static const std::string no_namespace;
        const std::string &uri = ns == scope.prefixes.end() ? no_namespace : ns->second;
        if (uri == kMarkupCompat) {
            if (local == "AlternateContent")
                return alternate(raw, scope, out, depth);
            if (local == "Choice" || local == "Fallback")
                return fail("mc:" + local + " outside mc:AlternateContent");
            return fail("unknown markup-compatibility element mc:" + local);
        }
        if (!is_xps_namespace(uri)) {
            if (!scope.ignored(uri))
                return fail("the page uses the namespace " + uri + " (element " + local +
                            "), which this interpreter does not support and the page does not declare ignorable");
            if (!scope.processed(uri, local))
                return true;
            // Its content is processed in its place, so nothing may rest on
            // what it says of language or white space.
            for (const auto &a : raw.attrs)
                if (a.name() == "xml:lang" || a.name() == "xml:space")
                    return fail(a.name() + " on " + raw.name +
                                ", an ignored element whose content mc:ProcessContent keeps");
            return children(raw, scope, out, depth);
        }
        if (!prefix.empty())
            raw.name = std::move(local);
        // The attributes kept are moved up over those left out.
        if (!raw.names)
            raw.names = std::make_shared<XmlNames>();  // a tree made by hand
        size_t kept = 0;
        for (XmlAttr &a : raw.attrs) {
            const std::string *key = nullptr;
            if (!attribute_key(raw, a, scope, key))
                return false;
            if (key == nullptr)
                continue;
            XmlAttr &to = raw.attrs[kept++];
            to.key = key;
            if (&to != &a)
                to.value = std::move(a.value);
        }
        raw.attrs.erase(raw.attrs.begin() + static_cast<std::ptrdiff_t>(kept), raw.attrs.end());
        std::vector<std::unique_ptr<XmlNode>> kids;
        kids.reserve(raw.children.size());
        if (!children(raw, scope, kids, depth))
            return false;
        raw.children = std::move(kids);
        out.push_back(std::move(raw_node));
        return true;
    }

    // The name that attribute `a` of the XPS element `el` (named already)
    // takes in the normalized tree, in `key`; null where it is left out.
    // False where it fails the page.
    bool attribute_key(const XmlNode &el, const XmlAttr &a, const Scope &scope, const std::string *&key)
    {
        const std::string &qname = a.name();
        if (qname.find(':') == std::string::npos) {
            // Unprefixed (nearly all): taken over as it is.  A
            // compatibility-rule attribute counts only in its namespace.
            if (is_compat_attribute(qname))
                return fail("the attribute " + qname + " of " + el.name +
                            " lacks the markup-compatibility prefix (mc:" + qname + ")");
            if (qname != "xmlns")
                key = a.key;
            return true;
        }
        std::string ap, al;
        split_name(qname, ap, al);
        if (ap.empty()) {
            if (al != "xmlns")
                key = &el.names->intern(al);
            return true;
        }
        if (ap == "xmlns")
            return true;
        std::string auri;
        if (ap == "xml") {
            auri = kXmlNs;
        } else {
            auto it = scope.prefixes.find(ap);
            if (it == scope.prefixes.end())
                return fail("attribute " + qname + " uses an undeclared prefix");
            auri = it->second;
        }
        if (auri == kXmlNs)
            key = &el.names->intern("xml:" + al);
        else if (is_key_namespace(auri) && al == "Key")
            key = &el.names->intern("x:Key");
        else if (is_xps_namespace(auri))
            key = &el.names->intern(al);
        else if (auri != kMarkupCompat && !scope.ignored(auri))
            return fail("the page uses the namespace " + auri + " (attribute " + al +
                        "), which this interpreter does not support and the page does not declare ignorable");
        return true;
    }

    // Normalizes the children of `el` into `out`, each let go of by `el`.
    bool children(XmlNode &el, const Scope &scope, std::vector<std::unique_ptr<XmlNode>> &out, int depth)
    {
        for (auto &c : el.children)
            if (!run(std::move(c), scope, out, depth + 1))
                return false;
        return true;
    }

    // AlternateContent: one or more Choice, then at most one Fallback (one
    // alone is drawn too), and elements of ignored namespaces; every
    // alternative is checked, the first Choice whose Requires are all
    // understood is taken, else the Fallback.
    bool alternate(XmlNode &raw, const Scope &scope, std::vector<std::unique_ptr<XmlNode>> &out, int depth)
    {
        if (!mc_element_attributes(raw, scope, "mc:AlternateContent", false))
            return false;
        XmlNode *chosen = nullptr;
        Scope chosen_scope;
        bool fallback_seen = false;
        std::string prefix, local, uri;
        for (const auto &c : raw.children) {
            if (c->is_text)
                continue;
            Scope inner = scope;
            declare_namespaces(*c, inner);
            split_name(c->name, prefix, local);
            if (!resolve(inner, prefix, uri)) {
                if (!prefix.empty())
                    return fail("element " + c->name + " uses an undeclared prefix");
                uri.clear();
            }
            if (!compat_attributes(*c, inner))
                return false;
            if (uri != kMarkupCompat) {
                if (inner.ignored(uri))
                    continue;  // an ignored element: left out
                return fail("mc:AlternateContent holds " + c->name + ", neither mc:Choice nor mc:Fallback");
            }
            if (local == "Choice") {
                if (fallback_seen)
                    return fail("mc:AlternateContent holds an mc:Choice after its mc:Fallback");
                if (!mc_element_attributes(*c, inner, "mc:Choice", true))
                    return false;
                const std::string *requires_ = c->attr("Requires");
                if (requires_ == nullptr)
                    return fail("mc:Choice without Requires");
                const std::vector<std::string> required = words(*requires_);
                if (required.empty())
                    return fail("mc:Choice with an empty Requires");
                bool all = true;
                for (const std::string &p : required) {
                    if (!resolve(inner, p, uri))
                        return fail("mc:Choice requires the undeclared prefix " + p);
                    all = all && understood(uri);
                }
                if (all && chosen == nullptr) {
                    chosen = c.get();
                    chosen_scope = std::move(inner);
                }
            } else if (local == "Fallback") {
                if (fallback_seen)
                    return fail("mc:AlternateContent holds a second mc:Fallback");
                fallback_seen = true;
                if (!mc_element_attributes(*c, inner, "mc:Fallback", false))
                    return false;
                if (chosen == nullptr) {
                    chosen = c.get();
                    chosen_scope = std::move(inner);
                }
            } else if (local == "AlternateContent") {
                return fail("mc:AlternateContent directly inside another mc:AlternateContent");
            } else {
                return fail("mc:AlternateContent holds mc:" + local + ", neither mc:Choice nor mc:Fallback");
            }
        }
        if (chosen == nullptr)
            return true;
        return children(*chosen, chosen_scope, out, depth);
    }
};

}  // namespace

std::unique_ptr<XmlNode> normalize_markup(const XmlNode &raw, std::string &error)
{
    return normalize_markup(raw.clone(), error);
}

std::unique_ptr<XmlNode> normalize_markup(std::unique_ptr<XmlNode> raw, std::string &error)
{
    Normalizer n;
    std::vector<std::unique_ptr<XmlNode>> out;
    Scope scope;
    scope.prefixes["xml"] = kXmlNs;
    if (!n.run(std::move(raw), scope, out, 0)) {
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
    // (Not `utf16 ? markup_as_utf8(data) : data`, which copies the markup.)
    std::unique_ptr<XmlNode> raw = utf16 ? parse_xml(markup_as_utf8(data), error) : parse_xml(data, error);
    if (!raw)
        return nullptr;
    return normalize_markup(std::move(raw), error);
}

}  // namespace rendak
