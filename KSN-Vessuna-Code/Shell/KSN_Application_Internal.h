// Helpers shared by the application object's sources; no other folder includes this.
#pragma once

#include <cstddef>
#include <cstdint>

// Copies `src` (null: empty) into `dst` of `size` bytes, always NUL-terminated;
// false when the text had to be cut.
bool KSN_CopyText(char* dst, size_t size, const char* src);

// atoi semantics (a malformed number reads as 0) without its undefined
// overflow: a number too large for an int takes the nearest one.
int32_t KSN_ReadInt(const char* text);

// Settings file name inside the user data folder.
inline constexpr const char* KSN_SETTINGS_FILE_NAME = "Kestrune_Vessuna_v4.ini";
