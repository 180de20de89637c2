// Batch.cpp - one conversion batch on the worker thread: each row through the
// interpreter, then the PDF library (PDF road) or the image engine (image road).
#include "Batch.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <thread>

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

#include "BatchArgs.h"
#include "ImageConverter.h"
#include "PathUtil.h"
#include "platform/system/replace_file.h"

namespace fs = std::filesystem;

namespace folivane {

namespace {

void Pause(int ms)
{
    if (ms > 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int CallInterpreter(const BatchJob &job, std::vector<std::string> args)
{
    if (!job.interpreterMain)
        return -1;
    std::vector<char *> argv = ArgvPointers(args);
    return job.interpreterMain(static_cast<int>(args.size()), argv.data(), 0);
}

std::string RowFolder(const BatchJob &job, const std::string &source)
{
    std::string folder, base;
    SplitSourcePath(source, &folder, &base);
    return job.outputMode == 1 ? job.outputFolder : folder;
}

std::string BaseName(const std::string &source)
{
    std::string folder, base;
    SplitSourcePath(source, &folder, &base);
    return base;
}

// PDF road. The fallback owner password is fresh for each batch and never
// written anywhere.
void ConvertItemToPdf(const BatchJob &job, int row, BatchSink &sink, const std::string &owner)
{
    const std::string &src = job.rows[row];
    sink.SetStatus(row, kStatusStep1);
    std::string out = RowFolder(job, src) + BaseName(src) + ".pdf";
    if (!job.pdf.PasswordsUsable()) {
        // A stored password could not be opened: never write the PDF unprotected.
        sink.SetStatus(row, kStatusFailed);
        return;
    }
    sink.SetStatus(row, kStatusStep2);
    Pause(job.stepPauseMs);
    sink.SetStatus(row, kStatusStep3);
    if (CallInterpreter(job, BuildPdfWriteArgs(src, out, job.pdf, owner)) != 0) {
        sink.SetStatus(row, kStatusFailed);
        return;
    }
    if (job.stampAndInfo) {
        const PdfSettings &p = job.pdf;
        const StampSettings &s = job.stamp;
        job.stampAndInfo(out.c_str(), p.opass.c_str(), p.upass.c_str(), s.tuse, s.text.c_str(), s.fcolor, s.fsize,
                         -(s.fpos + 1), s.frotate, s.foffx, s.foffy, s.bground, p.title.c_str(), p.author.c_str(),
                         p.subject.c_str(), p.keywords.c_str(), p.creator.c_str(), p.producer.c_str());
    }
    sink.SetStatus(row, kStatusSucceed);
}

int ConvertItemToPs(const BatchJob &job, int row, BatchSink &sink)
{
    const std::string &src = job.rows[row];
    sink.SetStatus(row, kStatusStep1);
    Pause(job.stepPauseMs);
    sink.SetStatus(row, kStatusStep2);
    auto now = std::chrono::system_clock::now();
    std::time_t t = std::chrono::system_clock::to_time_t(now);
    std::tm tmv {};
    localtime_r(&t, &tmv);
    int ms =
        static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
    std::string mid =
        job.tempRoot + "qsrc_" + std::to_string(tmv.tm_sec) + std::to_string(ms) + "_" + std::to_string(row) + ".pdf";
    CallInterpreter(job, BuildPlainPdfWriteArgs(src, mid));
    sink.SetStatus(row, kStatusStep3);
    std::string out = RowFolder(job, src) + BaseName(src) + ".ps";
    int rc = 1;
    if (job.pdfToPs) {
        const PsSettings &s = job.ps;
        rc = job.pdfToPs(mid.c_str(), out.c_str(), s.PsLevel + 1, s.PaperSize, s.PaperW, s.PaperH, s.Expand, s.Shrink,
                         s.Center, s.Duplex);
    }
    sink.SetStatus(row, rc != 0 ? kStatusFailed : kStatusSucceed);
    std::error_code ec;
    fs::remove(mid, ec);
    return rc;
}

std::vector<std::string> CollectFiles(const std::string &folder)
{
    std::vector<std::string> files;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        if (!it->is_directory(ec))
            files.push_back(it->path().string());
    }
    return files;
}

void DeleteTemp(const std::vector<std::string> &files, const std::string &folder)
{
    std::error_code ec;
    for (const std::string &f : files)
        fs::remove(f, ec);
    fs::remove(folder, ec);
}

// Writes one image file through the engine: the engine writes a temporary
// file beside `out`, which takes the name `out` only when the engine wrote
// it whole and it reached the disk. `fill` sets the engine's parameters and
// inputs for the temporary path; it returns false to give up (a stop). True
// when `out` now holds the complete image.
bool WriteImage(const std::string &out, const std::function<bool(CImageConverter *, const std::string &)> &fill)
{
    std::string temp;
    int fd = platform::system::CreateTemporaryBeside(out, ".part", &temp);
    if (fd < 0)
        return false;  // the folder is missing or cannot be written
    ::close(fd);
    bool ok = false;
    CImageConverter *h = ImageConverterCreate();
    if (h) {
        if (fill(h, temp)) {
            ImageConverterRun(h);
            ok = ImageConverterLastRunComplete(h) == 1;
        }
        ImageConverterFree(h);
    }
#ifndef _WIN32
    if (ok) {
        // The engine wrote a file, not something else, under the name.
        struct stat st { };
        ok = ::lstat(temp.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
    }
#endif
    if (ok)
        return platform::system::MoveIntoPlace(temp, out);
    std::error_code ec;
    fs::remove(temp, ec);
    return false;
}

// Image road. A row says "Succeed" only when every image it promised (one
// per page, or one merged TIFF) was written whole; otherwise "Failed" (or
// "Aborted" on a stop). Images of other pages already written stay.
void ConvertAllToImages(const BatchJob &job, BatchSink &sink, const std::atomic<int> &stop)
{
    ImageFormatChoice fmt = ImageFormatFromText(job.formatText);
    std::string ext = fmt.extension.empty() ? ".jpg" : fmt.extension;
    CPathUtil pu;
    const int n = static_cast<int>(job.rows.size());
    for (int c = 0; c < n && stop.load() != 1; ++c) {
        const std::string &src = job.rows[c];
        std::string base = BaseName(src);
        sink.SelectRow(c);
        sink.SetProgress(100 * (c + 1) / n);
        sink.SetStatus(c, kStatusStep1);
        Pause(job.stepPauseMs);
        sink.SetStatus(c, kStatusStep2);
        // A folder of its own for this process, so that two users or two rows
        // never share page bitmaps.
        std::string temp = job.tempRoot + "qtmp/";
        pu.CreateDirectoryTree(temp, 0700);
        int rc = CallInterpreter(job, BuildBitmapArgs(src, BitmapPattern(temp, base), job.image.xdpi, job.image.ydpi));
        std::vector<std::string> pages = CollectFiles(temp);
        std::sort(pages.begin(), pages.end());
        if (stop.load() == 1) {
            sink.SetStatus(c, kStatusAborted);
            DeleteTemp(pages, temp);
            return;
        }
        if (pages.empty() || rc != 0) {
            // Nothing rendered, or the interpreter failed part way: the pages
            // found are not the whole document.
            sink.SetStatus(c, kStatusFailed);
            DeleteTemp(pages, temp);
            continue;
        }
        sink.SetStatus(c, kStatusStep3);
        std::string folder = RowFolder(job, src);
        if (job.image.each == 1)
            folder += base + "/";
        pu.CreateDirectoryTree(folder);
        bool aborted = false;
        bool complete = true;
        const int k = static_cast<int>(pages.size());
        if (fmt.code == 7 && job.image.multpage == 1) {
            complete = WriteImage(folder + base + ".tif", [&](CImageConverter *h, const std::string &path) {
                ImageConverterSetParam(h, IMGCONV_MERGED_TIFF_PATH, path.c_str(), 0, 0);
                ImageConverterSetParam(h, IMGCONV_MULTIPAGE, nullptr, 1, 0);
                for (int p = 1; p <= k; ++p) {
                    if (stop.load() == 1) {
                        aborted = true;
                        return false;
                    }
                    char num[16];
                    std::snprintf(num, sizeof num, "_%03d.bmp", p);
                    ImageConverterAddFile(h, (temp + base + num).c_str(), 1);
                }
                ImageConverterApplySettings(h, job.image, 7);
                return true;
            });
        } else {
            for (int j = 0; j < k; ++j) {
                if (stop.load() == 1) {
                    aborted = true;
                    break;
                }
                std::string name = k == 1 ? base : fs::path(pages[j]).stem().string();
                bool ok = WriteImage(folder + name + ext, [&](CImageConverter *h, const std::string &path) {
                    ImageConverterSetParam(h, IMGCONV_OUTPUT_PATH, path.c_str(), 0, 0);
                    ImageConverterAddFile(h, pages[j].c_str(), 1);
                    ImageConverterApplySettings(h, job.image, fmt.code);
                    return true;
                });
                complete = complete && ok;
            }
        }
        if (aborted)
            sink.SetStatus(c, kStatusAborted);
        else if (stop.load() == 0)
            sink.SetStatus(c, complete ? kStatusSucceed : kStatusFailed);
        DeleteTemp(pages, temp);
        if (aborted)
            return;
    }
}

}  // namespace

void SplitSourcePath(const std::string &path, std::string *folder, std::string *base)
{
    fs::path p(path);
    std::string dir = p.parent_path().string();
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    *folder = dir;
    *base = p.stem().string();
}

void RunBatch(const BatchJob &job, BatchSink &sink, const std::atomic<int> &stop)
{
    const int n = static_cast<int>(job.rows.size());
    CPathUtil pu;
    if (!job.outputFolder.empty())
        pu.CreateDirectoryTree(job.outputFolder);
    if (job.outputKind == 0) {
        ConvertAllToImages(job, sink, stop);
    } else if (job.outputKind == 1) {
        std::string owner = RandomOwnerPassword();
        for (int i = 0; i < n && stop.load() != 1; ++i) {
            sink.SelectRow(i);
            ConvertItemToPdf(job, i, sink, owner);
            sink.SetProgress(100 * (i + 1) / n);
        }
    } else if (job.outputKind == 2) {
        for (int i = 0; i < n && stop.load() != 1; ++i) {
            sink.SelectRow(i);
            ConvertItemToPs(job, i, sink);
            sink.SetProgress(100 * (i + 1) / n);
        }
    }
}

}  // namespace folivane
