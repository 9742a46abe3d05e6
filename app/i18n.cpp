#include "i18n.h"

#include <wx/filename.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>

#include <clocale>

const char kCatalogueDomain[] = "tavrin";

void SetUpTranslations(const char* language)
{
    static bool pathsAdded = false;
    if (!pathsAdded) {
        pathsAdded = true;
        // <build>/share/locale lies beside <build>/bin as <prefix>/share/locale beside
        // <prefix>/bin, so one rule finds the build tree's and an installation's; the
        // configured prefix still serves a program copied elsewhere.
        wxFileName dir = wxFileName::DirName(
            wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath());
        // Windows' folder of the programs holds its catalogues in locale\, beside them.
        wxFileName beside = dir;
        beside.AppendDir("locale");
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(beside.GetPath());
        dir.RemoveLastDir();
        dir.AppendDir("share");
        dir.AppendDir("locale");
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(dir.GetPath());
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(TAVRIN_LOCALE_DIR);
    }
    auto* translations = new wxTranslations;
    wxTranslations::Set(translations);
    if (language)
        translations->SetLanguage(language);
    // The toolkit's own words (a box's buttons), where its catalogue is installed.
    translations->AddStdCatalog();
    translations->AddCatalog(kCatalogueDomain);
    // The log and the power scan's data file write numbers with a point in every
    // language, and the frequency entry reads both a point and a comma.
    std::setlocale(LC_NUMERIC, "C");
}
