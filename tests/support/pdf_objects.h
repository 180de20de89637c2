// PDF files assembled from the texts of their objects, for tests that
// build their documents byte by byte.
#pragma once

#include <stdio.h>

#include <string>
#include <vector>

namespace pdf_objects {

// A PDF of the given objects (numbered from 1, generation 0) after
// `header`, with a correct cross-reference table; the trailer names object
// `root` as the catalog and carries `trailerExtra` (raw PDF text) besides.
inline std::string pdfFromObjects(const std::vector<std::string> &objects, const std::string &trailerExtra = "",
                                  const std::string &header = "%PDF-1.4\n", int root = 1)
{
    std::string pdf = header;
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char entry[24];
        snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root " + std::to_string(root) + " 0 R" +
        (trailerExtra.empty() ? "" : " " + trailerExtra) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

}  // namespace pdf_objects
