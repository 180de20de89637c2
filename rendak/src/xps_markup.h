// Namespaces and markup compatibility of XPS markup.
//
// Elements and attributes are told apart by namespace URI, never by prefix:
// normalize_markup() turns a parsed part into a tree whose element names are
// the local names of the XPS schema ("FixedPage", "Path.Fill"), whose
// resource keys are named "x:Key" and whose xml:lang is "xml:lang",
// whatever prefixes the part bound.  The markup-compatibility rules are
// applied on the way: namespaces declared Ignorable are dropped (their
// elements' content kept where ProcessContent names them), AlternateContent
// is replaced by its first Choice whose Requires are all understood or else
// by its Fallback, and MustUnderstand, or an element or attribute of a
// namespace that is neither understood nor ignorable, fails the part.
//
// So does every error condition the rules set for a consumer:
// - an attribute or element of the compatibility namespace that it does not
//   define (mc:Requires among them), Choice or Fallback outside
//   AlternateContent, AlternateContent directly inside another;
// - on AlternateContent, Choice and Fallback: an unprefixed attribute (but
//   Requires on Choice), an xml: attribute (xml:lang, xml:space), or any
//   other attribute that is not a compatibility attribute or of an ignored
//   namespace; a Choice without Requires or with an empty one, a Choice
//   after the Fallback, a second Fallback; every alternative is checked,
//   not only the one taken;
// - Ignorable, MustUnderstand, ProcessContent, PreserveElements or
//   PreserveAttributes naming an undeclared prefix; ProcessContent or a
//   Preserve list naming a namespace that the Ignorable of the same element
//   does not declare; xml:lang or xml:space on an ignored element whose
//   content ProcessContent keeps;
// - a compatibility attribute without its namespace ("Ignorable" where
//   "mc:Ignorable" is meant), which XPS does not define either.
// An AlternateContent holding a Fallback and no Choice draws the Fallback.
#ifndef RENDAK_XPS_MARKUP_H
#define RENDAK_XPS_MARKUP_H

#include <memory>
#include <string>

#include "xml_tree.h"

namespace rendak {

// The normalized tree of `raw` (from parse_xml), or null with a message.
std::unique_ptr<XmlNode> normalize_markup(const XmlNode &raw, std::string &error);
// The same, taking the raw tree apart as it goes.
std::unique_ptr<XmlNode> normalize_markup(std::unique_ptr<XmlNode> raw, std::string &error);

// Markup in UTF-16 (with its byte order mark) as UTF-8; other markup as it is.
std::string markup_as_utf8(const std::string &data);

// parse_xml followed by normalize_markup (UTF-16 markup read too).
std::unique_ptr<XmlNode> parse_markup(const std::string &data, std::string &error);

}  // namespace rendak

#endif
