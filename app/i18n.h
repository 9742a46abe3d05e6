// The window's language: the "tavrin" message catalogues for the language the user's
// environment asks for (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; on Windows the user's
// display language), while numbers stay in the C locale. The console log is never translated.
#ifndef TAVRIN_APP_I18N_H
#define TAVRIN_APP_I18N_H

// The catalogue domain, the name of the .mo files.
extern const char kCatalogueDomain[];

// Installs the translations for the user's language (or for `language`, a code such as
// "de", when one is given); before the window is built.
void SetUpTranslations(const char* language = nullptr);

#endif
