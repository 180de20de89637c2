// The program icon (resource IDR_MAINFRAME), drawn in code so that the
// program carries no image files.
#pragma once

#include <wx/icon.h>

// The icon at `size` x `size` pixels (16 and 32 are the usual sizes).
wxIcon LoadProgramIcon(int size = 32);
