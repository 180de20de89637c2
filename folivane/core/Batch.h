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

namespace folivane {

using InterpreterMainFn = int (*)(int argc, char** argv, int reserved);
using PdfStampAndInfoFn = int (*)(const char* path, const char* opass, const char* upass, int tuse,
                                  const char* text, int fcolor, int fsize, int pos, int frotate,
                                  int foffx, int foffy, int bground, const char* title,
                                  const char* author, const char* subject, const char* keywords,
                                  const char* creator, const char* producer);
using PdfToPsFn = int (*)(const char* pdfPath, const char* psPath, int level, int paperSize,
                          int paperW, int paperH, int expand, int shrink, int center, int duplex);

class BatchSink {
 public:
  virtual ~BatchSink() = default;
  virtual void SetStatus(int row, const std::string& text) = 0;
  virtual void SetProgress(int percent) = 0;
  virtual void SelectRow(int row) = 0;
};

struct BatchJob {
  std::vector<std::string> rows;  // source paths as listed
  int outputKind = 1;             // 0 images, 1 PDF, 2 PostScript
  int outputMode = 1;             // 0 source folder, 1 outputFolder
  std::string outputFolder;       // ends with '/'
  std::string formatText;         // text of the selected format entry
  ImageSettings image;
  PdfSettings pdf;
  StampSettings stamp;
  PsSettings ps;
  std::string tempRoot;           // the system temporary folder, ends with '/'
  int stepPauseMs = 200;          // pause between the first two statuses
  InterpreterMainFn interpreterMain = nullptr;
  PdfStampAndInfoFn stampAndInfo = nullptr;
  PdfToPsFn pdfToPs = nullptr;
};

// Runs the whole batch; `stop` is polled between steps.
void RunBatch(const BatchJob& job, BatchSink& sink, const std::atomic<int>& stop);

// Drive+directory (with the trailing '/') and base name of a source path.
void SplitSourcePath(const std::string& path, std::string* folder, std::string* base);

}  // namespace folivane

#endif
