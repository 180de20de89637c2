// One conversion batch, run on the worker thread: every row of the file
// list in turn, through the interpreter and then the PDF library or the
// image engine. The window is reached only through BatchSink, whose
// implementation posts to the user-interface thread.
#ifndef FOLIVANE_CORE_BATCH_H
#define FOLIVANE_CORE_BATCH_H

#include <atomic>
#include <string>
#include <vector>

#include "Settings.h"
#include "vexil.h"

namespace folivane {

using InterpreterMainFn = int (*)(int argc, char **argv, int reserved);
// The PDF library's entry points, typed by its own header.
using PdfStampAndInfoFn = ::PdfStampAndInfoFn;
using PdfToPsFn = ::PdfToPsFn;

class BatchSink {
public:
    virtual ~BatchSink() = default;
    virtual void SetStatus(int row, const std::string &text) = 0;
    virtual void SetProgress(int percent) = 0;
    virtual void SelectRow(int row) = 0;
};

struct BatchJob {
    std::vector<std::string> rows;  // source paths as listed
    int outputKind = 1;  // 0 images, 1 PDF, 2 PostScript
    int outputMode = 1;  // 0 source folder, 1 outputFolder
    std::string outputFolder;  // ends with '/'
    std::string formatText;  // text of the selected format entry
    ImageSettings image;
    PdfSettings pdf;
    StampSettings stamp;
    PsSettings ps;
    std::string tempRoot;  // the system temporary folder, ends with '/'
    int stepPauseMs = 200;  // pause between the first two statuses
    InterpreterMainFn interpreterMain = nullptr;
    PdfStampAndInfoFn stampAndInfo = nullptr;
    PdfToPsFn pdfToPs = nullptr;
};

// Runs the whole batch; `stop` is polled between steps.
void RunBatch(const BatchJob &job, BatchSink &sink, const std::atomic<int> &stop);

// Drive+directory (with the trailing '/') and base name of a source path.
void SplitSourcePath(const std::string &path, std::string *folder, std::string *base);

}  // namespace folivane

#endif
