/*
 * vexil PDF writer: libraries that only some inputs need (TIFF images) are
 * loaded the first time such an input is read, so that a program that never
 * reads one does not load them, and all they load in turn, at start-up.
 * Internal.
 */
#ifndef PDFW_DYNLIB_H
#define PDFW_DYNLIB_H

#if defined(_WIN32)
#  include <windows.h>
#else
#  include <dlfcn.h>
#endif

/* The first library of the null-terminated list of names that loads; null
   when none does. */
inline void *pdfw_load_library(const char *const *names)
{
    for (; names && *names; ++names) {
#if defined(_WIN32)
        void *library = reinterpret_cast<void *>(LoadLibraryA(*names));
#else
        void *library = dlopen(*names, RTLD_NOW | RTLD_LOCAL);
#endif
        if (library)
            return library;
    }
    return nullptr;
}

/* The address of a function of a loaded library; null when it lacks it. */
inline void *pdfw_library_function(void *library, const char *name)
{
    if (!library)
        return nullptr;
#if defined(_WIN32)
    return reinterpret_cast<void *>(GetProcAddress(static_cast<HMODULE>(library), name));
#else
    return dlsym(library, name);
#endif
}

#endif
