// Until the translation service is linked into this library, interface texts
// stay English. The definition is weak so that the real one replaces it.
#include "UiTextStandIn.h"

__attribute__((weak)) const wchar_t* Translate(const wchar_t* text)
{
    return text;
}
