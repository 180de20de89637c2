// Settings.cpp - the converter's settings: reading and writing the four blocks of
// "Profile.ini", with the passwords sealed per user.
#include "Settings.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <utility>
#include <vector>

#include "PathUtil.h"
#include "platform/profile/private_profile.h"
#include "platform/profile/protect.h"
#include "platform/system/special_folders.h"

namespace fs = std::filesystem;
using platform::profile::DataProtector;
using platform::profile::IniDocument;
using platform::profile::SecretStatus;

namespace folivane_settings {

namespace {

// Keys of one block: integers and texts, each bound to its field. The
// defaults are those of a default-constructed block.
template <class Block> struct IntKey {
    const char *key;
    int Block::*field;
};

template <class Block> struct TextKey {
    const char *key;
    std::string Block::*field;
};

const IntKey<ImageSettings> kImageInts[] = {
    {"each", &ImageSettings::each},         {"angle", &ImageSettings::angle},       {"xdpi", &ImageSettings::xdpi},
    {"ydpi", &ImageSettings::ydpi},         {"width", &ImageSettings::width},       {"height", &ImageSettings::height},
    {"resize", &ImageSettings::resize},     {"JQu", &ImageSettings::JQu},           {"TJQu", &ImageSettings::TJQu},
    {"compress", &ImageSettings::compress}, {"multpage", &ImageSettings::multpage},
};

const TextKey<ImageSettings> kImageTexts[] = {
    {"bmpc", &ImageSettings::bmpc}, {"gifc", &ImageSettings::gifc}, {"pcxc", &ImageSettings::pcxc},
    {"pngc", &ImageSettings::pngc}, {"jpgc", &ImageSettings::jpgc}, {"jp2c", &ImageSettings::jp2c},
    {"jpcc", &ImageSettings::jpcc}, {"tgac", &ImageSettings::tgac}, {"rasc", &ImageSettings::rasc},
    {"tifc", &ImageSettings::tifc},
};

const IntKey<PdfSettings> kPdfInts[] = {
    {"encrypt", &PdfSettings::encrypt},   {"nocopy", &PdfSettings::nocopy}, {"noprint", &PdfSettings::noprint},
    {"nochange", &PdfSettings::nochange}, {"noadd", &PdfSettings::noadd},   {"level", &PdfSettings::level},
};

const TextKey<PdfSettings> kPdfInfoTexts[] = {
    {"title", &PdfSettings::title},       {"subject", &PdfSettings::subject}, {"author", &PdfSettings::author},
    {"keywords", &PdfSettings::keywords}, {"creator", &PdfSettings::creator}, {"producer", &PdfSettings::producer},
};

const IntKey<StampSettings> kStampInts[] = {
    {"tuse", &StampSettings::tuse},   {"fsize", &StampSettings::fsize},     {"fcolor", &StampSettings::fcolor},
    {"fpos", &StampSettings::fpos},   {"frotate", &StampSettings::frotate}, {"foffx", &StampSettings::foffx},
    {"foffy", &StampSettings::foffy}, {"bground", &StampSettings::bground},
};

const TextKey<StampSettings> kStampTexts[] = {
    {"text", &StampSettings::text},
};

const IntKey<PsSettings> kPsInts[] = {
    {"PaperSize", &PsSettings::PaperSize}, {"PaperW", &PsSettings::PaperW},   {"PaperH", &PsSettings::PaperH},
    {"Expand", &PsSettings::Expand},       {"Shrink", &PsSettings::Shrink},   {"Center", &PsSettings::Center},
    {"Duplex", &PsSettings::Duplex},       {"PsLevel", &PsSettings::PsLevel},
};

// The whole file parsed once for a batch of reads; a missing or unreadable
// file reads as empty, so every key gives its default.
class ProfileSnapshot {
public:
    explicit ProfileSnapshot(const fs::path &profile)
    {
        if (auto content = platform::profile::ReadProfileFile(profile))
            doc_ = IniDocument::Parse(*content);
    }
    std::optional<std::string> Raw(std::string_view section, std::string_view key) const
    {
        return doc_.Get(section, key);
    }
    int Int(std::string_view section, std::string_view key, int def) const
    {
        auto v = doc_.Get(section, key);
        return v ? platform::profile::ParseProfileInt(*v, def) : def;
    }
    std::string Text(std::string_view section, std::string_view key, std::string_view def) const
    {
        auto v = doc_.Get(section, key);
        return v ? *v : std::string(def);
    }

private:
    IniDocument doc_;
};

template <class Block, std::size_t N>
void ReadInts(const ProfileSnapshot &snap, std::string_view section, const IntKey<Block> (&ints)[N], Block &b)
{
    const Block defaults {};
    for (const auto &k : ints)
        b.*k.field = snap.Int(section, k.key, defaults.*k.field);
}

template <class Block, std::size_t N>
void ReadTexts(const ProfileSnapshot &snap, std::string_view section, const TextKey<Block> (&texts)[N], Block &b)
{
    const Block defaults {};
    for (const auto &k : texts)
        b.*k.field = snap.Text(section, k.key, defaults.*k.field);
}

template <class Block, std::size_t NI, std::size_t NT>
Block ReadBlock(const ProfileSnapshot &snap, std::string_view section, const IntKey<Block> (&ints)[NI],
                const TextKey<Block> (&texts)[NT])
{
    Block b {};
    ReadInts(snap, section, ints, b);
    ReadTexts(snap, section, texts, b);
    return b;
}

using Pairs = std::vector<std::pair<std::string, std::string>>;

template <class Block, std::size_t N> void AddInts(Pairs &out, const Block &b, const IntKey<Block> (&ints)[N])
{
    for (const auto &k : ints)
        out.emplace_back(k.key, std::to_string(b.*k.field));
}

template <class Block, std::size_t N> void AddTexts(Pairs &out, const Block &b, const TextKey<Block> (&texts)[N])
{
    for (const auto &k : texts)
        out.emplace_back(k.key, b.*k.field);
}

// The associated data binding a sealed value to where it is stored.
std::string SecretContext(std::string_view section, std::string_view key)
{
    std::string c;
    for (char ch : section)
        c.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    c.push_back('/');
    for (char ch : key)
        c.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(ch))));
    return c;
}

std::optional<std::string> SealPassword(std::string_view key, std::string_view password)
{
    return DataProtector(GetSecretKeyPath()).Protect(password, SecretContext(kSectionPdf, key));
}

void OpenPassword(const ProfileSnapshot &snap, std::string_view key, std::string &value, bool &unreadable)
{
    const std::string stored = snap.Text(kSectionPdf, key, "");
    auto opened = DataProtector(GetSecretKeyPath()).Unprotect(stored, SecretContext(kSectionPdf, key));
    unreadable = opened.status == SecretStatus::Unreadable;
    value = std::move(opened.value);
}

}  // namespace

fs::path GetProfilePath()
{
    fs::path base = platform::system::ConfigHome();
    if (base.empty())
        return {};
    return base / "Tarvolk" / "Folivane" / "Profile.ini";
}

bool EnsureProfileFolder(const fs::path &profile)
{
    if (profile.empty() || !profile.has_parent_path())
        return false;
    return platform::system::CreateFolders(profile.parent_path(), 0700);
}

fs::path GetSecretKeyPath()
{
    fs::path base = platform::system::DataHome();
    if (base.empty())
        return {};
    return base / "Tarvolk" / "Folivane" / "Profile.key";
}

std::string DefaultOutputFolder()
{
    const std::string base = CPathUtil().GetDefaultOutputBase();
    if (base.empty())
        return std::string();
    return base + "My Doc" + CPathUtil::kSeparator;
}

std::string DefaultAddFileFolder() { return CPathUtil().GetDefaultOutputBase(); }

OutputSettings ReadOutputSettings(const fs::path &profile)
{
    const ProfileSnapshot snap(profile);
    OutputSettings s;
    s.otype = snap.Int(kSectionSet, "otype", 0);
    s.type = snap.Int(kSectionSet, "type", 0);
    s.mode = snap.Int(kSectionSet, "mode", 1) == 0 ? 0 : 1;
    s.output = snap.Text(kSectionSet, "output", "");
    if (s.output.empty())
        s.output = DefaultOutputFolder();
    s.AddFile = snap.Text(kSectionSet, "AddFile", DefaultAddFileFolder());
    return s;
}

ImageSettings ReadImageSettings(const fs::path &profile)
{
    ImageSettings s = ReadBlock(ProfileSnapshot(profile), kSectionImg, kImageInts, kImageTexts);
    s.xdpi = std::clamp(s.xdpi, 72, 600);
    s.ydpi = std::clamp(s.ydpi, 72, 600);
    return s;
}

PdfSettings ReadPdfSettings(const fs::path &profile)
{
    const ProfileSnapshot snap(profile);
    PdfSettings s = ReadBlock(snap, kSectionPdf, kPdfInts, kPdfInfoTexts);
    OpenPassword(snap, "upass", s.upass, s.upassUnreadable);
    OpenPassword(snap, "opass", s.opass, s.opassUnreadable);
    return s;
}

StampSettings ReadStampSettings(const fs::path &profile)
{
    return ReadBlock(ProfileSnapshot(profile), kSectionPdf, kStampInts, kStampTexts);
}

PsSettings ReadPsSettings(const fs::path &profile)
{
    PsSettings s {};
    ReadInts(ProfileSnapshot(profile), kSectionPs, kPsInts, s);
    return s;
}

bool WriteOutputSettings(const fs::path &profile, const OutputSettings &s)
{
    return platform::profile::ProfileWriteStrings(kSectionSet,
                                                  {{"output", s.output},
                                                   {"type", std::to_string(s.type)},
                                                   {"mode", std::to_string(s.mode)},
                                                   {"otype", std::to_string(s.otype)}},
                                                  profile);
}

bool WriteAddFile(const fs::path &profile, const std::string &path)
{
    return platform::profile::ProfileWriteString(kSectionSet, "AddFile", path, profile);
}

bool WriteImageSettings(const fs::path &profile, const ImageSettings &s)
{
    Pairs pairs;
    AddInts(pairs, s, kImageInts);
    AddTexts(pairs, s, kImageTexts);
    return platform::profile::ProfileWriteStrings(kSectionImg, pairs, profile);
}

bool WritePdfSecuritySettings(const fs::path &profile, const PdfSettings &s)
{
    auto upass = SealPassword("upass", s.upass);
    auto opass = SealPassword("opass", s.opass);
    if (!upass || !opass)
        return false;
    Pairs pairs;
    AddInts(pairs, s, kPdfInts);
    pairs.emplace_back("upass", *upass);
    pairs.emplace_back("opass", *opass);
    return platform::profile::ProfileWriteStrings(kSectionPdf, pairs, profile);
}

bool WritePdfInfoSettings(const fs::path &profile, const PdfSettings &s)
{
    Pairs pairs;
    AddTexts(pairs, s, kPdfInfoTexts);
    return platform::profile::ProfileWriteStrings(kSectionPdf, pairs, profile);
}

bool WriteStampSettings(const fs::path &profile, const StampSettings &s)
{
    Pairs pairs;
    AddInts(pairs, s, kStampInts);
    AddTexts(pairs, s, kStampTexts);
    return platform::profile::ProfileWriteStrings(kSectionPdf, pairs, profile);
}

bool WritePsSettings(const fs::path &profile, const PsSettings &s)
{
    Pairs pairs;
    AddInts(pairs, s, kPsInts);
    return platform::profile::ProfileWriteStrings(kSectionPs, pairs, profile);
}

bool WritePassword(const fs::path &profile, std::string_view key, std::string_view password)
{
    if (key != "upass" && key != "opass")
        return false;
    auto sealed = SealPassword(key, password);
    if (!sealed)
        return false;
    return platform::profile::ProfileWriteString(kSectionPdf, key, *sealed, profile);
}

bool WriteText(const fs::path &profile, std::string_view section, std::string_view key, std::string_view text)
{
    return platform::profile::ProfileWriteString(section, key, text, profile);
}

}  // namespace folivane_settings
