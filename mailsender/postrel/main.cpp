// Postrel: sends the mail job named on the command line.
#include "mailsender/postrel.h"
#include "platform/mapi/draft_provider.h"

int main(int argc, char** argv) {
    // The mail client's side: drafts opened by the desktop (a mapi32.so on the module path wins).
    platform::mapi::registerDraftProvider();
    return PostrelMain(PostrelCommandLine(argc, argv));
}
