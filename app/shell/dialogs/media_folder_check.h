// The checks a media folder text must pass before the media folder dialog accepts it.
#pragma once

#include <string>

namespace hubvane {

// Longest media folder text accepted (the edit box takes more; a longer text is refused, never cut).
constexpr size_t kMediaFolderMaxChars = 225;
// Resource texts of a refusal: unusable folder, folder not writable.
constexpr int kMediaFolderUnusable = 0x3FA, kMediaFolderReadOnly = 0x412;

// 1 when no file can be created in the folder (IsFolderReadOnly; tests pass their own).
using FolderProbe = int (*)(const char16_t* folder);

// 0 when the folder can be the media folder; otherwise the text of the refusal. The text checks (empty,
// too long, one of / * ? < > |, neither ":" nor "\\") run first; then a missing folder is created (one
// level), listed and probed for writing. A folder created here is removed again (when still empty) if
// the listing or the probe refuses it.
int CheckMediaFolder(const std::u16string& text, FolderProbe isReadOnly = nullptr);

}  // namespace hubvane
