/*
 * vexil: the five document operations that other programs load, and the
 * ordinal-to-name map for loaders that bind by ordinal.
 *
 * Every argument is a 32-bit integer or the address of a caller-owned,
 * zero-terminated string (UTF-8 outside Windows); no function keeps or
 * writes into the caller's strings, and no exception leaves a function.
 * On Windows the five are exported by ordinal only (1 to 5 in the order
 * below) with the system libraries' calling convention; elsewhere by name.
 * Plain C.
 */
#ifndef VEXIL_H
#define VEXIL_H

#if defined(_WIN32)
#  define VEXIL_CALL __stdcall
#  define VEXIL_EXPORT
#else
#  define VEXIL_CALL
#  define VEXIL_EXPORT __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* 1: stamps every page (when stampEnabled is 1) and sets the document
   information, as an incremental update of the file. */
VEXIL_EXPORT int VEXIL_CALL PdfStampAndInfo(const char *pdfPath, const char *ownerPassword, const char *userPassword,
                                            int stampEnabled, const char *stampText, int stampColor, int fontSize,
                                            int stampPosition, int stampRotation, int stampOffsetX, int stampOffsetY,
                                            int stampBackground, const char *title, const char *author,
                                            const char *subject, const char *keywords, const char *creator,
                                            const char *producer);
/* 2: stamps every page (when stampEnabled is 1). */
VEXIL_EXPORT int VEXIL_CALL PdfStamp(const char *pdfPath, const char *ownerPassword, const char *userPassword,
                                     int stampEnabled, const char *stampText, int stampColor, int fontSize,
                                     int stampPosition, int stampRotation, int stampOffsetX, int stampOffsetY,
                                     int stampBackground);
/* 3: the text of a PDF file. */
VEXIL_EXPORT int VEXIL_CALL PdfToText(const char *pdfPath, const char *textPath, int layoutMode, int pageBreaks);
/* 4: a PDF file as PostScript. */
VEXIL_EXPORT int VEXIL_CALL PdfToPs(const char *pdfPath, const char *psPath, int psLevel, int paperType, int paperWidth,
                                    int paperHeight, int expand, int shrink, int center, int duplex);
/* 5: selected pages of a PDF file into a new file. */
VEXIL_EXPORT int VEXIL_CALL PdfExtractPages(const char *sourcePath, const char *outputPath, const char *pageRange,
                                            int encrypt, const char *ownerPassword, const char *userPassword,
                                            int keyKind, int permissions);
/* The exported name of ordinal 1..5, null for any other number. */
VEXIL_EXPORT const char *vexil_export_name(int ordinal);

/* The same functions as the pointers that a loader binds. */
typedef int(VEXIL_CALL *PdfStampAndInfoFn)(const char *pdfPath, const char *ownerPassword, const char *userPassword,
                                           int stampEnabled, const char *stampText, int stampColor, int fontSize,
                                           int stampPosition, int stampRotation, int stampOffsetX, int stampOffsetY,
                                           int stampBackground, const char *title, const char *author,
                                           const char *subject, const char *keywords, const char *creator,
                                           const char *producer);
typedef int(VEXIL_CALL *PdfStampFn)(const char *pdfPath, const char *ownerPassword, const char *userPassword,
                                    int stampEnabled, const char *stampText, int stampColor, int fontSize,
                                    int stampPosition, int stampRotation, int stampOffsetX, int stampOffsetY,
                                    int stampBackground);
typedef int(VEXIL_CALL *PdfToTextFn)(const char *pdfPath, const char *textPath, int layoutMode, int pageBreaks);
typedef int(VEXIL_CALL *PdfToPsFn)(const char *pdfPath, const char *psPath, int psLevel, int paperType, int paperWidth,
                                   int paperHeight, int expand, int shrink, int center, int duplex);
typedef int(VEXIL_CALL *PdfExtractPagesFn)(const char *sourcePath, const char *outputPath, const char *pageRange,
                                           int encrypt, const char *ownerPassword, const char *userPassword,
                                           int keyKind, int permissions);
typedef const char *(*VexilExportNameFn)(int ordinal);

#ifdef __cplusplus
}
#endif

#endif
