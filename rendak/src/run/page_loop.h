// The pages of a document drawn one after the other, for every output:
// each page read, drawn through the output's device and let go (with what
// the caches hold above their budget) before the next is read.
#ifndef RENDAK_RUN_PAGE_LOOP_H
#define RENDAK_RUN_PAGE_LOOP_H

#include <cstddef>
#include <string>

#include "device/draw_device.h"
#include "xps/interpreter.h"

namespace rendak {

// What InterpreterMain returns besides 0 (rendak/README.md, "Switches").
constexpr int kResultSwitches = 2;  // bad switches
constexpr int kResultInput = 3;  // the input cannot be read, or a page drawn completely
constexpr int kResultOutput = 4;  // the output cannot be made
constexpr int kResultInternal = 5;  // out of memory, an internal error

// What an output does with the pages.  Each call returns 0 or a result
// with a message in `error`; the loop stops at the first result.
class PageOutput {
public:
    virtual ~PageOutput() = default;
    // The device page `number` (from 1) is drawn through, made for the
    // page's size; null with `rc` and `error` when there is none.
    virtual DrawDevice *begin_page(size_t number, const XpsPageMarkup &page, int &rc, std::string &error) = 0;
    // How many times the page is drawn on the device: an output that takes
    // a page a band at a time has it drawn once for each band, and readies
    // the next band between two drawings.
    virtual size_t bands() const { return 1; }
    virtual int next_band(size_t number, std::string &error)
    {
        (void)number;
        (void)error;
        return 0;
    }
    // The page drawn on the device (`drawn` false, with the interpreter's
    // message in `error`, when it could not be): completes it there.  The
    // device is not used after this.
    virtual int end_page(size_t number, bool drawn, std::string &error) = 0;
    // Once the page's markup and what the caches hold above their budget
    // are let go.
    virtual int page_done(size_t number, std::string &error)
    {
        (void)number;
        (void)error;
        return 0;
    }

protected:
    // The result of a page the interpreter could not draw completely.
    static int not_drawn(size_t number, std::string &error);
};

// Draws every page of `x` through `out`: 0, or the first result with its
// message in `error`.
int draw_pages(XpsInterpreter &x, PageOutput &out, std::string &error);

}  // namespace rendak

#endif
