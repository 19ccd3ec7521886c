// Test helper: the C library's locale (LC_ALL) switched for one scope, for
// tests of texts that must or must not follow the user's number conventions.
#pragma once

#include <clocale>
#include <string>

namespace amtest
{

class ScopedLocale
{
public:
    // Ok() is false when the locale is not installed; the locale is then unchanged.
    explicit ScopedLocale(const char* name) : m_previous(std::setlocale(LC_ALL, nullptr))
    {
        m_ok = std::setlocale(LC_ALL, name) != nullptr;
    }
    ~ScopedLocale() { std::setlocale(LC_ALL, m_previous.c_str()); }
    ScopedLocale(const ScopedLocale&) = delete;
    ScopedLocale& operator=(const ScopedLocale&) = delete;

    bool Ok() const { return m_ok; }

private:
    std::string m_previous;
    bool m_ok = false;
};

} // namespace amtest
