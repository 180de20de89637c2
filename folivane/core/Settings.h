// The converter's settings: the file "Profile.ini" with its sections Set,
// Img, Pdf and Ps, and the four settings blocks read from it.
//
// Where the file lives:
//   Linux    $XDG_CONFIG_HOME/Tarvolk/Folivane/Profile.ini (default ~/.config)
//   Windows  %APPDATA%\Tarvolk\Folivane\Profile.ini
// Its folders are created owner-only (0700) by EnsureProfileFolder.
//
// The blocks hold std::string texts instead of fixed character arrays, so no
// text is ever cut or overrun; a text in the file is taken as it stands.
//
// Passwords (Pdf upass and opass) are never stored in the clear: they are
// sealed per user (see platform/profile/protect.h) with the key file
// $XDG_DATA_HOME/Tarvolk/Folivane/Profile.key (Windows: %LOCALAPPDATA%\...),
// bound to their section and key name. A value without the protection prefix
// is taken as a plain password (older files); a protected value that cannot be
// opened reads as empty and is flagged unreadable in PdfSettings.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Section Set: the main window's output choices.
struct OutputSettings {
    int otype = 0;  // output kind: 0 images, 1 PDF, 2 PostScript
    int type = 0;  // index of the image format list
    int mode = 1;  // 0 source file's folder, 1 the specified folder
    std::string output;  // output folder; never empty after reading
    std::string AddFile;  // where the Add File(s) dialog starts
};

// Section Img.
struct ImageSettings {
    int resize = 0;
    int width = 594;
    int height = 842;
    int angle = 0;
    int xdpi = 72;
    int ydpi = 72;
    int each = 0;
    std::string bmpc = "True Color";
    std::string pngc = "True Color";
    std::string pcxc = "True Color";
    std::string gifc = "256 Color";
    std::string tgac = "True Color";
    std::string jp2c = "True Color";
    std::string rasc = "True Color";
    std::string jpcc = "True Color";
    std::string jpgc = "True Color";
    int JQu = 75;
    std::string tifc = "True Color";
    int compress = 3;
    int TJQu = 75;
    int multpage = 0;
};

// Section Pdf: security and document information.
struct PdfSettings {
    int encrypt = 0;
    int nocopy = 0;
    int noprint = 0;
    int nochange = 0;
    int noadd = 0;
    int level = 0;
    std::string upass;  // the plain password (empty when none or unreadable)
    std::string opass;
    bool upassUnreadable = false;  // stored protected but could not be opened
    bool opassUnreadable = false;
    std::string title;
    std::string subject;
    std::string author;
    std::string keywords;
    std::string creator;
    std::string producer;

    bool HasUnreadablePassword() const { return upassUnreadable || opassUnreadable; }
    // False when encryption is on but a stored password could not be opened:
    // a batch must then fail its rows instead of writing an unprotected PDF.
    bool PasswordsUsable() const { return encrypt == 0 || !HasUnreadablePassword(); }
};

// Section Pdf: the text stamp.
struct StampSettings {
    int tuse = 0;
    std::string text = "watermark";
    int fsize = 16;
    int fcolor = 255;  // 0x00BBGGRR
    int fpos = 0;
    int frotate = 0;
    int foffx = 0;
    int foffy = 0;
    int bground = 0;
};

// Section Ps.
struct PsSettings {
    int PsLevel = 2;
    int PaperSize = 0;
    int PaperW = 0;
    int PaperH = 0;
    int Expand = 0;
    int Shrink = 1;
    int Center = 1;
    int Duplex = 0;
};

namespace folivane_settings {

inline constexpr std::string_view kSectionSet = "Set";
inline constexpr std::string_view kSectionImg = "Img";
inline constexpr std::string_view kSectionPdf = "Pdf";
inline constexpr std::string_view kSectionPs = "Ps";

// Full path of Profile.ini; empty when no configuration folder is known.
std::filesystem::path GetProfilePath();

// Creates the folders holding `profile` (mode 0700) when missing.
bool EnsureProfileFolder(const std::filesystem::path &profile);

// Full path of the key file that protects stored passwords.
std::filesystem::path GetSecretKeyPath();

// "My Doc" under the default output base, ending with a separator.
std::string DefaultOutputFolder();

// The starting folder of Add File(s) when none is stored (the home folder).
std::string DefaultAddFileFolder();

OutputSettings ReadOutputSettings(const std::filesystem::path &profile);
ImageSettings ReadImageSettings(const std::filesystem::path &profile);
PdfSettings ReadPdfSettings(const std::filesystem::path &profile);
StampSettings ReadStampSettings(const std::filesystem::path &profile);
PsSettings ReadPsSettings(const std::filesystem::path &profile);

// Writes output, type, mode and otype of section Set (AddFile not included).
bool WriteOutputSettings(const std::filesystem::path &profile, const OutputSettings &s);
// Writes key AddFile of section Set.
bool WriteAddFile(const std::filesystem::path &profile, const std::string &path);
bool WriteImageSettings(const std::filesystem::path &profile, const ImageSettings &s);
// Security keys of section Pdf; passwords are sealed. Writes nothing at all
// when a password cannot be protected (no key), and returns false.
bool WritePdfSecuritySettings(const std::filesystem::path &profile, const PdfSettings &s);
// The six information keys of section Pdf.
bool WritePdfInfoSettings(const std::filesystem::path &profile, const PdfSettings &s);
bool WriteStampSettings(const std::filesystem::path &profile, const StampSettings &s);
bool WritePsSettings(const std::filesystem::path &profile, const PsSettings &s);

// One password key (Pdf upass or opass): empty is stored empty, anything else
// sealed. False, with the file unchanged, when it cannot be protected.
bool WritePassword(const std::filesystem::path &profile, std::string_view key, std::string_view password);

// Writes one key as text exactly as given, e.g. an edit text "as typed".
bool WriteText(const std::filesystem::path &profile, std::string_view section, std::string_view key,
               std::string_view text);

}  // namespace folivane_settings
