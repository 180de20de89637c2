// reader_globals.h - ownership of Poppler's shared configuration object.
//
// Poppler keeps one process-wide configuration object (globalParams).  Every
// open PdfDocument holds a reference on it: the first live document creates
// it and the last one to close deletes it.  Code that needs globalParams while
// no document is open (the PostScript and text conversion jobs) may create its
// own, but only while readerGlobalsHeld() returns 0, and must delete
// it before a document is opened again - or simply take a reference with
// acquireReaderGlobals() / releaseReaderGlobals() like the
// documents do.
//
// All three functions are thread-safe.
#ifndef VEXIL_READER_GLOBALS_H
#define VEXIL_READER_GLOBALS_H

namespace vexil {

// Takes a reference on globalParams, creating it if this is the first one.
// Returns the number of references held after the call.
int acquireReaderGlobals();

// Drops a reference; the last one deletes globalParams.  Calls without a
// matching acquire are ignored.  Returns the references left.
int releaseReaderGlobals();

// The number of references currently held (open documents and other holders).
int readerGlobalsHeld();

}  // namespace vexil

#endif
