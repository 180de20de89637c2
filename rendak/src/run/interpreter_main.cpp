// interpreter_main.cpp - the interpreter behind InterpreterMain: the switches read,
// the package opened, its page count reported and the output chosen.
#include "interpreter_main.h"

#include <cstdio>
#include <exception>
#include <new>
#include <string>

#include "base/child_channel.h"
#include "base/options.h"
#include "bitmap_output.h"
#include "page_loop.h"
#include "pdf_output.h"
#include "xps/interpreter.h"

namespace rendak {

namespace {

// Each message goes to stderr on its own line, prefixed with "rendak: ".
void report(const std::string &message) { std::fprintf(stderr, "rendak: %s\n", message.c_str()); }

// The steps run in order and stop at the first failure: the switches (result 2), opening the input
// (3), sending the page count to the caller (5), then the chosen output, whose result and message
// are passed on.
int run(int argc, char **argv)
{
    Options opt;
    std::string error;
    if (!parse_options(argc, argv, opt, error)) {
        report(error);
        return kResultSwitches;
    }
    XpsInterpreter x;
    if (!x.open(opt.input, PackageLimits(), error)) {
        report(opt.input + ": " + error);
        return kResultInput;
    }
    if (!child_report_pages(x.page_count())) {
        report("lost the connection to the caller");
        return kResultInternal;
    }
    // PdfWrite selects the PDF output; every other device selects the bitmap output.
    const int rc = opt.device == Device::PdfWrite ? write_pdf(opt, x, error) : write_bitmaps(opt, x, error);
    if (rc != 0)
        report(opt.input + ": " + error);
    return rc;
}

}  // namespace

int interpreter_main(int argc, char **argv, int reserved)
{
    (void)reserved;
    // Every exception that leaves run is reported and becomes kResultInternal, so none escapes
    // this entry point.
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc &) {
        report("out of memory");
    } catch (const std::exception &e) {
        report(e.what());
    } catch (...) {
        report("internal error");
    }
    return kResultInternal;
}

}  // namespace rendak
