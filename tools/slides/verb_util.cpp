// Helpers the kvslides verbs share.
#include "tools/slides/verb_util.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

#include "platform/win32/paths.h"

namespace kvslides {

std::u16string windowsPathOf(const std::string& linuxPath) {
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(linuxPath, ec);
    if (ec) return {};
    return platform::win32::exposeLinuxPath(p.lexically_normal().string());
}

std::optional<std::vector<int>> numbers(const std::string& text, char separator, size_t count) {
    std::vector<int> out;
    size_t at = 0;
    while (at <= text.size()) {
        const size_t end = std::min(text.find(separator, at), text.size());
        const std::string part = text.substr(at, end - at);
        char* stop = nullptr;
        const long v = std::strtol(part.c_str(), &stop, 10);
        if (part.empty() || *stop || v < -1000000 || v > 1000000) return std::nullopt;
        out.push_back(static_cast<int>(v));
        at = end + 1;
    }
    if (out.size() != count) return std::nullopt;
    return out;
}

bool endsWith(const std::string& s, const std::string& tail) {
    if (s.size() < tail.size()) return false;
    for (size_t i = 0; i < tail.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
    return true;
}

}  // namespace kvslides
