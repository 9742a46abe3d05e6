// The window in another language: its words come from the catalogue of that language,
// everything fits the fixed window, no two controls share a mnemonic, a decimal comma is
// still typed, and the console log and the numbers in it stay as in English.
#include <wx/statbox.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <sstream>
#include <string>

#include "i18n.h"
#include "window_fixture.h"

namespace {

struct Language {
    const char* code;
    const char* preset1;  // button labels, mnemonics included
    const char* about;
    const char* tuningBox;  // a group's title
    const char* connected;  // the status line once the transmitter is validated
    const char* txOffStatus;
};

const Language kLanguages[] = {
    {"de", "Speicherplatz &1", "&Über", "Frequenz einstellen",
     "Gerät verbunden: Firmware-Version 0.9", "Sendeleistung ist aus"},
    {"fr", "Présélection &1", "À &propos", "Réglage de la fréquence",
     "Appareil connecté : version du micrologiciel 0.9", "Puissance d'émission coupée"},
    {"es", "Memoria &1", "Acerca &de", "Sintonizar frecuencia",
     "Dispositivo conectado: versión de firmware 0.9", "Potencia de emisión apagada"},
    {"it", "Memoria &1", "&Informazioni", "Sintonia",
     "Dispositivo collegato: versione firmware 0.9", "Potenza di trasmissione spenta"},
    {"nl", "Voorkeuze &1", "&Over", "Frequentie afstemmen",
     "Apparaat verbonden: firmwareversie 0.9", "Zendvermogen is uit"},
    {"pl", "Pamięć &1", "&O programie", "Strojenie częstotliwości",
     "Urządzenie podłączone: wersja firmware 0.9", "Moc nadawania wyłączona"},
    // A language with a region: its catalogue is found under pt_BR, not pt.
    {"pt_BR", "Memória &1", "&Sobre", "Sintonia de frequência",
     "Dispositivo conectado: versão do firmware 0.9", "Potência de transmissão desligada"},
};

// Every catalogue that the build compiles has its row above.
TEST(LanguageTable, HasARowForEachCatalogue)
{
    std::istringstream catalogues(TAVRIN_CATALOGUE_LANGUAGES);
    std::string code;
    bool any = false;
    while (catalogues >> code) {
        any = true;
        EXPECT_TRUE(std::any_of(std::begin(kLanguages), std::end(kLanguages),
                                [&](const Language& lang) { return code == lang.code; }))
            << code << " of po/LINGUAS has no row";
    }
    EXPECT_TRUE(any) << "po/LINGUAS lists no language";
}

// Tests are named by the language.
void PrintTo(const Language& lang, std::ostream* os)
{
    *os << lang.code;
}

// The translations of one language for as long as it lives; then English again.
class InLanguage {
public:
    explicit InLanguage(const char* code)
    {
#ifdef _WIN32
        // Windows has no LANGUAGE: the language is asked for by name.
        SetUpTranslations(code);
#else
        setenv("LANGUAGE", code, 1);
        SetUpTranslations();
#endif
    }
    ~InLanguage()
    {
        wxTranslations::Set(nullptr);
#ifndef _WIN32
        unsetenv("LANGUAGE");
#endif
    }
};

class LanguageTest : public WindowTest, public testing::WithParamInterface<Language> {
protected:
    wxTextCtrl* FrequencyText() const
    {
        for (wxWindow* child : Frequency()->GetChildren())
            if (auto* text = dynamic_cast<wxTextCtrl*>(child))
                return text;
        return nullptr;
    }
    wxString StaticBoxLabels() const
    {
        wxString labels;
        for (wxWindow* child : frame->FindWindow("panel")->GetChildren())
            if (auto* box = dynamic_cast<wxStaticBox*>(child))
                labels += box->GetLabel() + "|";
        return labels;
    }
    // A control narrower than its text needs, or reaching past the panel, is cut.
    void ExpectNothingCut(const char* when)
    {
        SCOPED_TRACE(when);
        wxWindow* panel = frame->FindWindow("panel");
        panel->Layout();
        const wxRect area(panel->GetClientSize());
        for (wxWindow* child : panel->GetChildren()) {
            if (!child->IsShown() || dynamic_cast<wxStaticBox*>(child))
                continue;
            const wxRect rect = child->GetRect();
            SCOPED_TRACE(child->GetLabel().ToStdString() + " " +
                         child->GetClassInfo()->GetClassName());
            EXPECT_TRUE(area.Contains(rect))
                << rect.x << "," << rect.y << " " << rect.width << "x" << rect.height;
            EXPECT_GE(rect.width, child->GetBestSize().x);
        }
    }
};

TEST_P(LanguageTest, TheWindowSpeaksTheLanguageAndTheLogStaysEnglish)
{
    const Language& lang = GetParam();
    InLanguage in(lang.code);
    Open();
    tavrin_emu::TransmitterConfig config = Idle();
    config.freq = 10000;
    tavrin_emu::TransmitterModel& tx = PlugAndValidate(config);
    EXPECT_EQ(Control<wxButton>(ID_PRESET1)->GetLabel(), wxString::FromUTF8(lang.preset1));
    EXPECT_EQ(Control<wxButton>(ID_ABOUT)->GetLabel(), wxString::FromUTF8(lang.about));
    EXPECT_TRUE(StaticBoxLabels().Contains(wxString::FromUTF8(lang.tuningBox)))
        << StaticBoxLabels();
    EXPECT_EQ(Status(), wxString::FromUTF8(lang.connected));
    Tick(ID_TX_OFF, true);
    EXPECT_EQ(Status(), wxString::FromUTF8(lang.txOffStatus));
    EXPECT_EQ(log.Count("tavrin: Device connected"), 1) << log.Text();
    EXPECT_EQ(log.Count("tavrin: TxOff 1"), 1);

    frame->Show();
    ASSERT_TRUE(gui::WaitFor([&] { return frame->IsShownOnScreen(); }));
    ASSERT_TRUE(gui::FocusAndWait(FrequencyText()));
    FrequencyText()->SelectAll();
    ASSERT_TRUE(gui::SimulateText("98,7"));
    ASSERT_TRUE(gui::SimulateKey(WXK_RETURN));
    ASSERT_TRUE(gui::WaitFor([&] { return tx.freq() == 9870; }, 2500));
    EXPECT_EQ(log.Count("tavrin: Frequency set to 98.70"), 1) << log.Text();
}

// Alt and a letter reach one control only: no two labels of the window share a mnemonic.
TEST_P(LanguageTest, NoTwoControlsShareAMnemonic)
{
    // Each label's mnemonic, lower case, and the label that has it.
    const auto mnemonics = [this] {
        std::map<wxString, wxString> owners;
        for (wxWindow* child : frame->FindWindow("panel")->GetChildren()) {
            const wxString label = child->GetLabel();
            const size_t amp = label.find('&');
            if (amp == wxString::npos || amp + 1 >= label.length())
                continue;
            const wxString key = label.Mid(amp + 1, 1).Lower();
            const auto [it, added] = owners.emplace(key, label);
            EXPECT_TRUE(added) << "\"" << label << "\" and \"" << it->second << "\" share " << key;
        }
        return owners;
    };
    Open();
    const size_t english = mnemonics().size();
    ASSERT_GT(english, 0u);
    CloseWindow();
    InLanguage in(GetParam().code);
    Open();
    EXPECT_EQ(mnemonics().size(), english);
}

// The window's size is fixed once laid out; the texts that come later (a preset's
// frequency, a scan's result) must fit in it too.
TEST_P(LanguageTest, NoTranslationIsCutByTheFixedWindow)
{
    InLanguage in(GetParam().code);
    Open();
    frame->Show();
    ASSERT_TRUE(gui::WaitFor([&] { return frame->IsShownOnScreen(); }));
    ExpectNothingCut("without a transmitter");
    tavrin_emu::TransmitterConfig config = Idle();
    config.preset[0] = 10795;
    config.preset[1] = 10800;
    tavrin_emu::TransmitterModel& tx = PlugAndValidate(config);
    ExpectNothingCut("with presets");
    Click(ID_POWER_SCAN_START);
    clock.advance(60000);
    frame->CheckPowerScan();
    ExpectNothingCut("after a power scan");
    // A scan whose measurements cannot be read leaves "no result" in the scan's box.
    Click(ID_POWER_SCAN_START);
    clock.advance(60000);
    tx.fail_get(7);
    frame->CheckPowerScan();
    tx.clear_failures();
    ExpectNothingCut("after a scan without a result");
    Click(ID_POWER_SCAN_START);
    bus.unplug(0);
    frame->CheckDevice();
    ExpectNothingCut("after an interrupted scan");
}

INSTANTIATE_TEST_SUITE_P(Catalogues, LanguageTest, testing::ValuesIn(kLanguages),
                         [](const testing::TestParamInfo<Language>& info) {
                             return std::string(info.param.code);
                         });

}  // namespace
