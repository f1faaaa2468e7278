// The server's resources: the page dialogs and the string table, kept as data per language, and the
// module instance they are registered under.
#pragma once

#include <string>

#include "platform/user/user_types.h"

namespace camext {

constexpr WORD kGeneralDialog = 107, kPictureDialog = 108, kAudioDialog = 109;
constexpr UINT kGeneralTitle = 1, kPictureTitle = 2, kAudioTitle = 3;
// Languages the resources carry.
constexpr LANGID kLangEnglish = 1033, kLangGerman = 1031;

HINSTANCE ModuleInstance();
// Registers the dialog templates of every language and their pictures (once per process).
void RegisterDialogs();
// A string of the table in the thread's UI language (its primary language, then English): copied into
// buffer (size characters, cut and terminated; UTF-8); empty when the id is missing. Returns the length.
int LoadModuleString(UINT id, char* buffer, int size);
std::u16string LoadModuleStringW(UINT id);

}  // namespace camext
