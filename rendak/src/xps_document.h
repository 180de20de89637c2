// The limits of an XPS document: its page count and the size of its pages.
#ifndef RENDAK_XPS_DOCUMENT_H
#define RENDAK_XPS_DOCUMENT_H

#include <cstddef>

namespace rendak {

// Pages larger than this on either side are refused, in XPS units of 1/96
// inch: 200 inches, the largest page a PDF reader is required to handle.
constexpr double kMaxPageUnits = 200.0 * 96.0;
// Largest number of pages accepted in one package.
constexpr size_t kMaxPages = 100000;

}  // namespace rendak

#endif
