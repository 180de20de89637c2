// reader_globals.cpp - reference count on Poppler's globalParams.
#include "reader/reader_globals.h"

#include <GlobalParams.h>

#include <memory>
#include <mutex>

namespace vexil {

namespace {
std::mutex g_globals_mutex;
int g_globals_refs = 0;
// True when we created globalParams (so only we delete it).
bool g_globals_ours = false;
}  // namespace

int acquireReaderGlobals()
{
    std::lock_guard<std::mutex> lock(g_globals_mutex);
    if (g_globals_refs == 0 && !globalParams) {
        globalParams = std::make_unique<GlobalParams>();
        globalParams->setErrQuiet(true);
        globalParams->setTextEncoding("Latin1");  // the stock default is UTF-8
        g_globals_ours = true;
    }
    return ++g_globals_refs;
}

int releaseReaderGlobals()
{
    std::lock_guard<std::mutex> lock(g_globals_mutex);
    if (g_globals_refs == 0)
        return 0;
    if (--g_globals_refs == 0 && g_globals_ours) {
        globalParams.reset();
        g_globals_ours = false;
    }
    return g_globals_refs;
}

int readerGlobalsHeld()
{
    std::lock_guard<std::mutex> lock(g_globals_mutex);
    return g_globals_refs;
}

}  // namespace vexil
