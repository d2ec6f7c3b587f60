// String and file-name utilities on plain zero-terminated texts.
//
// Every subsystem compares names and keys through QORstrcmpi, splits its text
// lines with GetCommandAndParameter and takes paths apart with the file-name
// helpers here. Paths use "/" as the separator and a folder text ends with "/".
//
// The functions that write take a caller-owned output buffer without a size:
// each output is at most as long as the input it is cut from (callers use
// 10000-byte buffers for names and lines), except FloatToStringWithCommas,
// whose output never exceeds QOR_FLOAT_WITH_COMMAS_MAX bytes. Output and input
// may be the same buffer. None of them allocates visibly, fails or throws.
//
// The random generator is the one generator of the program: an additive
// lagged-Fibonacci generator (lags 24 and 55) of 30-bit values, shared by
// every caller; a sequence is repeatable only while one thread draws after
// QORSetRandomSeed.
//
// QORFormat builds printf-style texts of any length, so that no caller needs a
// fixed formatting buffer.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

// [Case and comparison]
// Maps only the letters a-z / A-Z; every other byte (also 128-255) is returned unchanged.
char QOR_toupper(char c);
char QOR_tolower(char c);

// Case-insensitive compare: the difference of the first differing lower-cased
// characters (signed bytes); otherwise 1 when a is longer, -1 when b is longer, 0 when equal.
int32_t QORstrcmpi(const char* a, const char* b);
// As QORstrcmpi over the first n positions only (0 when n positions are equal, also for n = 0).
int32_t QORstrncmpi(const char* a, const char* b, uint32_t n);

// First / last case-insensitive occurrence of pattern in text, or null;
// an empty pattern gives null. strstri_last finds overlapping occurrences.
const char* QORstrstri(const char* text, const char* pattern);
char* QORstrstri(char* text, const char* pattern);
const char* strstri_last(const char* text, const char* pattern);
char* strstri_last(char* text, const char* pattern);

// [Random numbers]
// Rebuilds the generator from seed (masked to 30 bits) and marks it seeded.
void QORSetRandomSeed(int32_t seed);
// 0 .. n-1; 0 (and no draw) when n < 2. Seeds itself from the calendar time when never seeded.
int32_t QORrandom(int32_t n);

// The shared generator's rule with a state of its own, for a thread that
// continues a seeded sequence without the shared lock: after Seed(s), Draw(n)
// gives exactly what QORrandom(n) gives after QORSetRandomSeed(s). The shared
// generator is one of these behind its lock.
class TQORRandomGenerator {
public:
    explicit TQORRandomGenerator(int32_t seed = 0) { Seed(seed); }
    void Seed(int32_t seed)
    {
        X[0] = uint32_t(seed) & kMask;
        X[1] = 1;
        for (int i = 2; i < kLength; ++i) X[i] = (X[i - 1] + X[i - 2]) & kMask;
        J = 0, K = 31;
    }
    // The next raw 30-bit value.
    int32_t Raw()
    {
        const uint32_t v = (X[J] + X[K]) & kMask;
        X[J] = v;
        if (++J == kLength) J = 0;
        if (++K == kLength) K = 0;
        return int32_t(v);
    }
    // 0 .. n-1; 0 (and no draw) when n < 2.
    int32_t Draw(int32_t n)
    {
        if (n < 2) return 0;
        uint32_t m = 2;
        while (m < uint32_t(n)) m <<= 1;
        // Rejection keeps every result equally likely; the low 6 bits of the
        // lagged-Fibonacci values are the weakest, so they are dropped.
        for (;;) {
            const uint32_t r = (uint32_t(Raw()) >> 6) & (m - 1);
            if (r < uint32_t(n)) return int32_t(r);
        }
    }

private:
    static constexpr uint32_t kMask = (1u << 30) - 1;
    static constexpr int kLength = 55;
    uint32_t X[kLength];
    int J = 0, K = 31;
};

// The seed of a sequence that continues one seeded with `seed` from a later
// point `position` (a row, say) without drawing up to it: distinct positions
// give unrelated sequences, and the same pair always the same one.
int32_t QORRandomStreamSeed(int32_t seed, int32_t position);

// [File names]
// Splits at the last "/": folder gets everything up to and including it, name the rest.
void SeperateFileName(const char* path, char* folder, char* name);
// The folder part of SeperateFileName (with its trailing "/"; empty without "/").
void GetPathFromFileName(char* folder, const char* path);
// The name part; with removeExtension the name is cut at its last "." (".profile" becomes empty).
void GetShortNameFromFileName(char* name, const char* path, bool removeExtension);
// Appends "/" unless path is empty or already ends with "/".
void AddLastSlashIfNecessary(char* path);
// Cuts path in place at its last "." after the first position (the search crosses "/").
void RemoveExtensionFromFileName(char* path);
// The text after the last "." of the last path component (empty text when none); points into path.
const char* GetExtensionFromFileName(const char* path);
char* GetExtensionFromFileName(char* path);
// Copies that extension into extension.
void GetExtensionFromFileName(char* extension, const char* path);
// Copies the extension into extension and, when nameWithoutExtension is not null,
// the path without ".extension" into it (a path ending in "." loses that dot).
void GetExtensionFromFileName(const char* path, char* nameWithoutExtension, char* extension);

// [White space and lines]
// Space and tab only.
bool CharIsWhitespace(char c);
bool StringContainsWhitespace(const char* text);
// Removes spaces, tabs and line feeds (not carriage returns) from both ends, in place.
void DeleteLeadingAndTrailingWhiteSpace(char* text);
// Splits a text line into its first word (command) and the trimmed rest (parameter).
void GetCommandAndParameter(const char* line, char* command, char* parameter);

// [Numbers]
// Largest output of FloatToStringWithCommas, terminating zero included.
constexpr int QOR_FLOAT_WITH_COMMAS_MAX = 128;
// Formats value for display with "," thousands separators; at most six significant
// digits for values of 1 and more, trailing zeros removed. Negative decimals count as 0.
void FloatToStringWithCommas(char* out, float value, int32_t decimals);
// Parses a user-typed number with "," separators and an optional "K"/"M" suffix;
// false (value untouched) when the text does not start like a number. Texts of any length.
bool StringToFloatWithCommas(float& value, const char* text);
// atoi's reading of a stored number (a malformed one reads as 0) without its
// undefined overflow: a number too large for an int takes the nearest one.
int32_t QORReadInt(const char* text);
// Reads up to count numbers separated by blanks ("C" notation, a leading "+"
// allowed) into out, in order, and stops at the first that does not parse or
// is no finite number: the rest keep their values, so a stored colour of no
// number never reaches a colour picker or the drawing.
void QORReadFloats(const char* text, float* out, int count);

// [Interface texts]
// The lower-cased character right after the first "[u]" (any tag starting with u/U), or 0.
char GetHotkeyFromUnderlinedLetterInText(const char* caption);
// Whether text carries the same printf conversions (the character after each "%") as reference.
bool VerifyPrintfString(const char* text, const char* reference);

// [Formatting]
// printf-style formatting into a string of any length.
std::string QORFormat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string QORVFormat(const char* fmt, va_list args);
