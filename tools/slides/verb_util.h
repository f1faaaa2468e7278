// Helpers the kvslides verbs share: paths for the platform, number lists, file-name endings.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace kvslides {

// The platform's form of a Linux path (absolute, normalised); empty when it has none.
std::u16string windowsPathOf(const std::string& linuxPath);
// Integers separated by `separator`, exactly `count` of them, each within +-1000000.
std::optional<std::vector<int>> numbers(const std::string& text, char separator, size_t count);
// Whether s ends with the lower-case `tail`, in any case.
bool endsWith(const std::string& s, const std::string& tail);

}  // namespace kvslides
