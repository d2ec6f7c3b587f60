// String and file-name utilities (see QORString.h).
//
// Index: [Case and comparison] [File names] [White space and lines] [Numbers]
//        [Interface texts] [Formatting]
//
// Outputs are built in a std::string first and copied out at the end, so a
// caller may pass the same buffer as input and output.
#include "QORString.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

// The output needs room for text.size() + 1 bytes. memcpy allows no overlap, so callers pass text
// held in a local string rather than a view into the output buffer.
void CopyOut(char* out, std::string_view text)
{
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = 0;
}

// Narrower than IsCSpace: a carriage return stops the trimming, so "a \r\n" becomes "a \r".
bool IsTrimChar(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The C library's white-space set of the "C" locale.
bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::string_view Trimmed(std::string_view s)
{
    while (!s.empty() && IsTrimChar(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsTrimChar(s.back())) s.remove_suffix(1);
    return s;
}

// Case-insensitive match of pattern at text (text may be shorter).
bool MatchesAt(const char* text, const char* pattern)
{
    // The end of text is tested before the characters are compared, so a text shorter than the
    // pattern fails without a read past its terminator.
    for (; *pattern; ++text, ++pattern)
        if (!*text || QOR_tolower(*text) != QOR_tolower(*pattern))
            return false;
    return true;
}

// Position of the dot that starts the extension of the last path component, or npos.
size_t ExtensionDot(std::string_view path)
{
    // Scans from the back, so the first "/" or "." met decides: "a.b/c" reaches the "/" first and
    // has no extension, while "x.tar.gz" gives the dot before "gz".
    for (size_t i = path.size(); i-- > 0;) {
        if (path[i] == '/') return std::string_view::npos;
        if (path[i] == '.') return i;
    }
    return std::string_view::npos;
}

} // namespace

// [Case and comparison] ------------------------------------------------------

char QOR_toupper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
char QOR_tolower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

int32_t QORstrcmpi(const char* a, const char* b)
{
    for (; *a && *b; ++a, ++b) {
        // The bytes are compared as signed, so those of 128 and above sort before ASCII: 0xE9
        // counts as -23.
        int d = int(static_cast<signed char>(QOR_tolower(*a))) - int(static_cast<signed char>(QOR_tolower(*b)));
        if (d != 0) return d;
    }
    // No difference was found up to the end of the shorter text, so a text that goes on after the
    // other sorts behind it.
    if (*a) return 1;
    if (*b) return -1;
    return 0;
}

int32_t QORstrncmpi(const char* a, const char* b, uint32_t n)
{
    // The count is tested before any character is read, so n = 0 reads neither text.
    for (uint32_t i = 0; i < n; ++i, ++a, ++b) {
        if (!*a || !*b) {
            if (*a) return 1;
            if (*b) return -1;
            return 0;
        }
        int d = int(static_cast<signed char>(QOR_tolower(*a))) - int(static_cast<signed char>(QOR_tolower(*b)));
        if (d != 0) return d;
    }
    return 0;
}

const char* QORstrstri(const char* text, const char* pattern)
{
    // MatchesAt accepts an empty pattern everywhere; without this test the first character would
    // count as a match.
    if (!*pattern) return nullptr;
    for (; *text; ++text)
        if (MatchesAt(text, pattern)) return text;
    return nullptr;
}

char* QORstrstri(char* text, const char* pattern)
{
    return const_cast<char*>(QORstrstri(static_cast<const char*>(text), pattern));
}

const char* strstri_last(const char* text, const char* pattern)
{
    const char* last = nullptr;
    // Resuming one character after each hit finds overlapping matches: "aa" in "aaa" gives
    // position 1. A hit covers at least one character, so p + 1 is at most the terminator.
    for (const char* p = QORstrstri(text, pattern); p; p = QORstrstri(p + 1, pattern))
        last = p;
    return last;
}

char* strstri_last(char* text, const char* pattern)
{
    return const_cast<char*>(strstri_last(static_cast<const char*>(text), pattern));
}

// [File names] ---------------------------------------------------------------

void SeperateFileName(const char* path, char* folder, char* name)
{
    std::string p(path);
    size_t slash = p.rfind('/');
    // For "a/b.txt" the slash is at 1 and cut is 2, giving "a/" and "b.txt"; without a slash cut
    // is 0 and the folder is empty.
    size_t cut = slash == std::string::npos ? 0 : slash + 1;
    std::string f = p.substr(0, cut), n = p.substr(cut);
    CopyOut(folder, f);
    CopyOut(name, n);
}

void GetPathFromFileName(char* folder, const char* path)
{
    std::string_view p(path);
    size_t slash = p.rfind('/');
    size_t cut = slash == std::string_view::npos ? 0 : slash + 1;
    folder[cut] = 0;   // a prefix of path: safe even when folder == path
    std::memmove(folder, path, cut);
}

void GetShortNameFromFileName(char* name, const char* path, bool removeExtension)
{
    std::string_view p(path);
    size_t slash = p.rfind('/');
    std::string n(slash == std::string_view::npos ? p : p.substr(slash + 1));
    if (removeExtension) {
        // n already lacks the folder, so a dot in a folder name cannot cut it. Only the last
        // extension goes: "x.tar.gz" becomes "x.tar".
        size_t dot = n.rfind('.');
        if (dot != std::string::npos) n.resize(dot);
    }
    CopyOut(name, n);
}

void AddLastSlashIfNecessary(char* path)
{
    size_t len = std::strlen(path);
    if (len == 0 || path[len - 1] == '/') return;
    // The buffer must have room for one byte more than the text and its terminator.
    path[len] = '/';
    path[len + 1] = 0;
}

void RemoveExtensionFromFileName(char* path)
{
    char* dot = std::strrchr(path, '.');
    // A dot in the first position is kept, so ".profile" stays whole.
    if (dot && dot != path) *dot = 0;
}

const char* GetExtensionFromFileName(const char* path)
{
    std::string_view p(path);
    size_t dot = ExtensionDot(p);
    // Without an extension the result points at the terminator of path, so it is never null and
    // reads as an empty text.
    return dot == std::string_view::npos ? path + p.size() : path + dot + 1;
}

char* GetExtensionFromFileName(char* path)
{
    return const_cast<char*>(GetExtensionFromFileName(static_cast<const char*>(path)));
}

void GetExtensionFromFileName(char* extension, const char* path)
{
    // The copy comes first because extension may be the buffer that holds path.
    std::string e(GetExtensionFromFileName(path));
    CopyOut(extension, e);
}

void GetExtensionFromFileName(const char* path, char* nameWithoutExtension, char* extension)
{
    std::string p(path);
    size_t dot = ExtensionDot(p);
    // Both results are cut from the local copy p, so writing the name over path cannot damage the
    // extension that is copied out after it.
    std::string e = dot == std::string::npos ? std::string() : p.substr(dot + 1);
    // Without an extension the whole path is the name; a path ending in "." has
    // an empty extension and loses that dot, which is the same cut.
    if (nameWithoutExtension) CopyOut(nameWithoutExtension, std::string_view(p).substr(0, dot));
    CopyOut(extension, e);
}

// [White space and lines] ----------------------------------------------------

bool CharIsWhitespace(char c) { return c == ' ' || c == '\t'; }

bool StringContainsWhitespace(const char* text)
{
    return std::strpbrk(text, " \t") != nullptr;
}

void DeleteLeadingAndTrailingWhiteSpace(char* text)
{
    std::string_view t = Trimmed(text);
    // t lies inside text, so the ranges can overlap and memmove is needed.
    std::memmove(text, t.data(), t.size());
    text[t.size()] = 0;
}

void GetCommandAndParameter(const char* line, char* command, char* parameter)
{
    std::string_view l(line);
    size_t start = 0;
    while (start < l.size() && IsCSpace(l[start])) ++start;
    size_t end = start;
    while (end < l.size() && !IsCSpace(l[end])) ++end;
    std::string cmd(l.substr(start, end - start));
    // "Load  my file \n" gives "Load" and "my file": blanks inside the parameter stay. A blank
    // line gives two empty texts.
    std::string par(cmd.empty() ? std::string_view() : Trimmed(l.substr(end)));
    CopyOut(command, cmd);
    CopyOut(parameter, par);
}

// [Numbers] ------------------------------------------------------------------

void FloatToStringWithCommas(char* out, float value, int32_t decimals)
{
    if (decimals < 0) decimals = 0;
    const double v = value;
    const double a = std::fabs(v);
    // log()/log(10), not log10(): 1000 gives 2 here, and the digit budget below
    // has always been computed that way.
    int f = 0;
    // f is the power of ten of the value, negative below 0.1. Zero and non-finite values keep f =
    // 0, as their logarithm has no int value.
    if (a > 1e-30 && std::isfinite(a)) f = int(std::log(a) / std::log(10.0));
    // For 1234.5 with 4 decimals f is 3, and 4 + 3 exceeds 5, so 2 decimals remain: "1234.50",
    // later "1,234.5".
    if (decimals + f > 5) decimals = std::max(0, 5 - f);

    char buf[QOR_FLOAT_WITH_COMMAS_MAX];
    std::snprintf(buf, sizeof buf, "%.*f", int(decimals), v);
    std::string s(buf);

    // Zeros are stripped only behind a decimal point; otherwise "100" would shrink to "1".
    if (decimals > 0 && s.find('.') != std::string::npos) {
        while (!s.empty() && s.back() == '0') s.pop_back();
        if (!s.empty() && s.back() == '.') s.pop_back();
    }

    size_t intEnd = s.find('.');
    if (intEnd == std::string::npos) intEnd = s.size();
    size_t intStart = 0;
    while (intStart < intEnd && !IsDigit(s[intStart])) ++intStart;
    // Working from the right keeps the positions still to come valid. In "-1234567" intStart is 1,
    // and commas go in at 5 and then 2, giving "-1,234,567". The strict comparison keeps "-123456"
    // from becoming "-,123,456".
    for (size_t pos = intEnd; pos > intStart + 3;) {
        pos -= 3;
        s.insert(pos, 1, ',');
    }
    CopyOut(out, s);
}

int32_t QORReadInt(const char* text)
{
    const long value = std::strtol(text, nullptr, 10);
    // Where long is wider than 32 bits, strtol can return values outside int32_t, so they are
    // clamped before the cast.
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return int32_t(value);
}

void QORReadFloats(const char* text, float* out, int count)
{
    const char* p = text;
    const char* end = text + std::strlen(text);
    for (int i = 0; i < count; ++i) {
        while (p < end && CharIsWhitespace(*p)) ++p;
        if (p < end && *p == '+') ++p;   // from_chars takes no plus sign
        float value = 0.0f;
        const auto [next, error] = std::from_chars(p, end, value);
        // from_chars also accepts "inf" and "nan" without an error, hence the separate finite
        // test. The number is read into a local, so out[i] is still unchanged on this return.
        if (error != std::errc() || !std::isfinite(value)) return;
        out[i] = value;
        p = next;
    }
}

bool StringToFloatWithCommas(float& value, const char* text)
{
    const char* p = text;
    while (CharIsWhitespace(*p)) ++p;
    // Only the first character is judged here; an empty text passes and reads as 0.
    if (*p && !IsDigit(*p) && *p != '.' && *p != ',' && *p != '-' && *p != '+')
        return false;

    std::string number;
    // Commas are dropped wherever they stand, and p stops at the first other character, where the
    // suffix is looked for. "1,234.5 K" collects "1234.5", leaves " K" and yields 1234500.
    for (; *p; ++p) {
        if (IsDigit(*p) || *p == '.' || *p == '-' || *p == '+')
            number += *p;
        else if (*p != ',')
            break;
    }

    // Read the longest leading decimal number, as atof does (no exponent or
    // other word can occur: only digits, dots and signs were collected).
    double d = std::strtod(number.c_str(), nullptr);
    value = float(d);

    // The whole remainder must be the suffix: "5 km" stays 5.
    std::string rest(Trimmed(p));
    if (QORstrcmpi(rest.c_str(), "M") == 0)
        value *= 1000000;
    else if (QORstrcmpi(rest.c_str(), "K") == 0)
        value *= 1000;
    return true;
}

// [Interface texts] ----------------------------------------------------------

char GetHotkeyFromUnderlinedLetterInText(const char* caption)
{
    for (const char* p = std::strchr(caption, '['); p; p = std::strchr(p, '[')) {
        char tag = p[1];
        const char* close = std::strchr(p + 1, ']');
        if (QOR_tolower(tag) == 'u')
            return close ? QOR_tolower(close[1]) : 0;
        // An unclosed tag ends the search. This also covers a "[" at the very end, where tag is
        // the terminator.
        if (!close) return 0;
        p = close + 1;
    }
    return 0;
}

bool VerifyPrintfString(const char* text, const char* reference)
{
    if (!text || !*text) return false;
    if (!reference) reference = "";
    const char* a = std::strchr(text, '%');
    const char* b = std::strchr(reference, '%');
    for (; a && b; a = std::strchr(a + 1, '%'), b = std::strchr(b + 1, '%')) {
        // Only the character directly after each "%" is compared, in order, so "%d" against "%s"
        // fails here.
        if (a[1] != b[1]) return false;
        if (!a[1]) return true;   // both end right after a "%"
    }
    // Both searches must run out together: "%d of %d" against "%d" leaves a second "%" in text and
    // gives false.
    return !a && !b;
}

// [Formatting] ---------------------------------------------------------------

std::string QORVFormat(const char* fmt, va_list args)
{
    va_list copy;
    // The measuring pass uses up its argument list, so it works on a copy and args stays usable
    // for the second pass.
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, fmt, copy);
    va_end(copy);
    // A negative n is a formatting error; it gives an empty string, as an empty result does.
    if (n <= 0) return std::string();
    std::string s(size_t(n), '\0');
    // The size n + 1 lets vsnprintf write its terminating zero onto the string's own; with n the
    // last character would be lost.
    std::vsnprintf(s.data(), size_t(n) + 1, fmt, args);
    return s;
}

std::string QORFormat(const char* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::string s = QORVFormat(fmt, args);
    va_end(args);
    return s;
}
