// Checks of a document's bytes before parsing: UTF-8 that is valid and holds only characters XML
// allows, and entity references limited to XML's five and character references.
#pragma once

#include <string>
#include <string_view>

namespace platform::msxml {

// True when the bytes may be parsed; otherwise `reason` says what is wrong and where.
bool checkXmlInput(std::string_view bytes, std::string* reason);

// UTF-16 text as UTF-8 for the document: unpaired surrogates and characters XML does not allow become
// U+FFFD.
std::string xmlTextOf(std::u16string_view text);

}  // namespace platform::msxml
