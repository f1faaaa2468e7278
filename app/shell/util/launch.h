// Starting other programs and the web browser.
#pragma once

namespace hubvane {

// Starts the program (application name, command line, the standard streams of this process, the
// program's own folder as current folder) and, with `wait`, waits for it to end. Non-zero when started;
// 0 for an empty program path or a failed start.
int RunProcessAndWait(const char16_t* program, const char16_t* commandLine, int wait);
// 1 and the path between the first two double quotes of HKEY_CLASSES_ROOT "HTTP\shell\open\command"
// (a plain string), 0 when no browser is registered that way.
int GetDefaultBrowserPath(char16_t* out);
// Opens an http or https URL in the default browser (the URL as its one argument), else through the
// shell's "open". 1 when either accepted it; 0 for any other kind of address.
int OpenUrlInBrowser(const char16_t* url);
// 1 for an http or https address without blanks, quotes or control characters.
int IsWebAddress(const char16_t* url);
// A link of the settings: an http or https address goes to the shell's "open" (1 when accepted); any
// other text is ignored (0), as a failed link is.
int OpenLinkAddress(const char16_t* address);

}  // namespace hubvane
