/*
 * Parses the runner's command line into RealEsrganOptions. ParseRealEsrganOptions walks the
 * arguments and finds each option's value, and Apply stores it, using ParseIntList for lists and
 * ReadThreadCounts for the thread pattern. All numbers go through ReadInt, which does not report
 * malformed text as an error to the user. Ranges are not checked here; that is left to the main
 * routine.
 */
#include "renv/RealEsrganOptions.h"

#include <climits>
#include <cstring>

namespace
{

// Reads an optionally signed decimal number at p, saturating to int, and
// moves p past it; false (p unchanged) when no digit follows.
bool ReadInt(const char*& p, int& value)
{
    const char* q = p;
    while (*q == ' ' || *q == '\t' || *q == '\n' || *q == '\r' || *q == '\f' || *q == '\v')
        ++q;
    const bool negative = *q == '-';
    if (*q == '-' || *q == '+')
        ++q;
    if (*q < '0' || *q > '9')
        return false;
    long long v = 0;
    // Adding stops once v exceeds INT_MAX, so long long cannot overflow, but the remaining digits
    // are still skipped. "99999999999" ends up as 2147483647.
    for (; *q >= '0' && *q <= '9'; ++q)
        if (v <= INT_MAX)
            v = v * 10 + (*q - '0');
    v = negative ? -v : v;
    value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : int(v);
    p = q;
    return true;
}

// Text without a leading number gives 0, and whatever follows the number is ignored, so "4x" gives
// 4.
int AtoI(const char* text)
{
    int value = 0;
    ReadInt(text, value);
    return value;
}

// "load:proc,proc,...:save": the load and save counts as the pattern
// "%d:%*[^:]:%d" reads them (each only when readable), the processing list
// from the text after the first colon.
void ReadThreadCounts(const char* text, RealEsrganOptions& options)
{
    // "1:2,4:3" gives 1 load thread, processing threads 2 and 4, and 3 save threads. ":2" leaves
    // the load count as it was but still sets the processing list.
    const char* p = text;
    if (ReadInt(p, options.loadThreads) && *p == ':' && p[1] && p[1] != ':')
    {
        const char* second = std::strchr(p + 1, ':');
        const char* q = second ? second + 1 : nullptr;
        if (q)
            ReadInt(q, options.saveThreads);
    }
    if (const char* colon = std::strchr(text, ':'))
        options.procThreads = ParseIntList(colon + 1);
}

bool Apply(char option, const char* value, RealEsrganOptions& options)
{
    switch (option)
    {
    case 'i':
        options.input = value;
        return true;
    case 'o':
        options.output = value;
        return true;
    case 's':
        options.scale = AtoI(value);
        return true;
    case 't':
        options.tiles = ParseIntList(value);
        return true;
    case 'm':
        options.modelFolder = value;
        return true;
    case 'n':
        options.modelName = value;
        return true;
    case 'g':
        options.gpus = ParseIntList(value);
        return true;
    case 'j':
        ReadThreadCounts(value, options);
        return true;
    case 'O':
        options.overlap = AtoI(value);
        return true;
    default: // -f: formats belong to file output, which the runner has not
        return false;
    }
}

} // namespace

std::vector<int> ParseIntList(const std::string& text)
{
    // There is at least one value, and an empty entry counts as 0: "200,,100" gives 200, 0, 100.
    std::vector<int> values{AtoI(text.c_str())};
    for (size_t comma = text.find(','); comma != std::string::npos; comma = text.find(',', comma + 1))
        values.push_back(AtoI(text.c_str() + comma + 1));
    return values;
}

bool ParseRealEsrganOptions(int count, const char* const* arguments, RealEsrganOptions& options,
                            std::string& error)
{
    // The letters that take a value. f is among them so that it is refused as unsupported, not as
    // unknown.
    static const char kWithValue[] = "iostmngjfO";
    int i = 0;
    for (; i < count; ++i)
    {
        const char* argument = arguments[i] ? arguments[i] : "";
        if (std::strcmp(argument, "--") == 0)
        {
            ++i;
            break;
        }
        if (argument[0] != '-' || argument[1] == '\0')
        {
            error = std::string("unexpected argument \"") + argument + "\"";
            return false;
        }
        // Letters can be joined: "-xs4" turns on x and then sets the scale to 4.
        for (int j = 1; argument[j]; ++j)
        {
            const char option = argument[j];
            if (std::strchr(kWithValue, option))
            {
                // The value is the rest of the argument or else the whole next one, even if that
                // begins with a dash. A null next argument counts as missing.
                const char* value = argument[j + 1] ? argument + j + 1
                                    : i + 1 < count ? arguments[++i]
                                                    : nullptr;
                if (!value)
                {
                    error = std::string("option -") + option + " needs a value";
                    return false;
                }
                if (!Apply(option, value, options))
                {
                    error = std::string("option -") + option + " is not supported";
                    return false;
                }
                // The rest of this argument was the value, so it must not be read as further
                // letters.
                break;
            }
            if (option == 'x')
                options.testTimeAugmentation = true;
            else if (option == 'v' || option == 'h')
            {
                error = std::string("option -") + option + " is not supported";
                return false;
            }
            else
            {
                error = std::string("unknown option -") + option;
                return false;
            }
        }
    }
    // Reached with arguments left only after "--"; the runner takes no positional ones.
    if (i < count)
    {
        error = std::string("unexpected argument \"") + (arguments[i] ? arguments[i] : "") + "\"";
        return false;
    }
    return true;
}
