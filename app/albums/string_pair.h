// A record of two wide texts: an album's file path and display name, a contact's address and name.
#pragma once

#include <string>

namespace hubvane {

struct StringPair {
    std::u16string first;
    std::u16string second;
};

}  // namespace hubvane
