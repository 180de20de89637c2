// The document-level modules, in the order in which the document core calls
// them.  A module takes part in a document by being listed here.

#include "pdfw_modules.h"
#include "pdfw_annots_internal.h"
#include "pdfw_fonts.h"
#include "pdfw_fontres.h"
#include "pdfw_content.h"
#include "pdfw_truetype.h"
#include "pdfw_image_table.h"
#include "pdfw_security_internal.h"
#include "pdfw_info_internal.h"

extern const pdfw_module pdfw_registry_module;
extern const pdfw_module pdfw_page_extras_module;

const pdfw_module *const pdfw_modules[] = {
    &pdfw_info_module,  // first: the Info dictionary is the first object written at close
    &pdfw_bookmark_module,    &pdfw_procset_module, &pdfw_graphics_module,
    &pdfw_text_module,  // text state reset with the document and at page start and end
    &pdfw_font_module,
    &pdfw_fontres_module,  // font objects at close, before the colour spaces
    &pdfw_truetype_module,  // installs the writer of TrueType and OpenType font objects
    &pdfw_colorspace_module,  // after the fonts: colour-space objects are written at close
    &pdfw_image_module,  // images are written when opened: only the tables
    &pdfw_pattern_module,
    &pdfw_annots_module,  // per-page links: /Annots and the link objects at page end
    &pdfw_page_extras_module,  // resources composed by the caller for the page
    &pdfw_registry_module,  // writes nothing: the existing-object registry of an update
    &pdfw_security_module,  // last: the Encrypt dictionary is the final object
};
const size_t pdfw_module_count = sizeof pdfw_modules / sizeof pdfw_modules[0];

// Order of the entries of a page's resources dictionary.
const pdfw_module *const pdfw_resource_modules[] = {
    &pdfw_image_module,  // /XObject first
    &pdfw_procset_module, &pdfw_colorspace_module, &pdfw_pattern_module, &pdfw_fontres_module, &pdfw_page_extras_module,
};
const size_t pdfw_resource_module_count = sizeof pdfw_resource_modules / sizeof pdfw_resource_modules[0];
