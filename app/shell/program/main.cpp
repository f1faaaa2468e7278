// OrvaneHubvane: the desktop application of the camera.
#include "platform/user/automation.h"

int main(int argc, char** argv) {
    if (!platform::user::handleAutomationOptions(argc, argv)) return 2;
    return 0;
}
