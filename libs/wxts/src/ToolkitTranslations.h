// Routes the toolkit's own texts (standard buttons, command-line and file
// messages) through the interface-text catalogue.
#pragma once

/// Installs, as the toolkit's translations, the catalogue texts of `language`
/// (with and without a leading '&' on the English side, as
/// TranslateWithMnemonic reads them). English, or any index outside the
/// languages, removes the toolkit's translations.
void InstallToolkitTranslations(int language);
