// The program's pictures: the program icon (resource IDR_MAINFRAME), drawn
// in code so that the program carries no image files, and the pictures of
// the buttons, taken from the desktop's icon theme.
#pragma once

#include <string>
#include <vector>

#include <wx/icon.h>

// The icon at `size` x `size` pixels (16 and 32 are the usual sizes).
wxIcon LoadProgramIcon(int size = 32);

// The icon of resource `id` at `size` pixels: IDR_MAINFRAME is the program
// icon; the button icons (IDI_*) come from the desktop's icon theme through
// wxArtProvider, trying the names of ButtonIconNames(id) in turn, and are
// drawn by the program only when the theme has none of them. An invalid
// icon for an unknown id.
wxIcon LoadResourceIcon(int id, int size);

// The icon-theme names tried for button icon `id`, best first (empty for
// an id that is not a button icon).
std::vector<std::string> ButtonIconNames(int id);

// True when the last LoadResourceIcon(id, ...) found its picture in the
// theme (false: drawn by the program, or unknown id).
bool ButtonIconFromTheme(int id);
