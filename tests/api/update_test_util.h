// Helpers shared by the tests of updates.
#pragma once

#include <string>

#include "test_util.h"

namespace testutil {

// A PDF file as two independent readers see it: qpdf --check (skipped, as
// exit code 0, when qpdf is missing) and what a pikepdf script prints, given
// the file's path as its argument.
struct ReaderCheck {
    CommandResult qpdf;
    std::string pikepdf;
};

inline ReaderCheck check_with_qpdf_and_pikepdf(const std::string &path, const std::string &script)
{
    ReaderCheck result;
    result.qpdf.exit_code = 0;
    if (have_tool("qpdf"))
        result.qpdf = run("qpdf --check " + quote(path));
    result.pikepdf = run_python(script, quote(path)).output;
    return result;
}

}  // namespace testutil
