// The property-page server module: its class table and exports.
#include "camext/audio/audio_page.h"
#include "camext/control_interface.h"
#include "camext/general_page.h"
#include "camext/io_control.h"
#include "camext/picture_page.h"
#include "platform/com/server.h"

using platform::com::CFactoryTemplate;

CFactoryTemplate g_Templates[] = {
    {u"IOControlInterface", &camext::CLSID_IOControlInterface, camext::CIOControlInterface::CreateInstance,
     nullptr, nullptr},
    {u"General Page", &camext::CLSID_GeneralPage, camext::CGeneralPage::CreateInstance, nullptr, nullptr},
    {u"Picture Page", &camext::CLSID_PicturePage, camext::CPicturePage::CreateInstance, nullptr, nullptr},
    {u"Audio Page", &camext::CLSID_AudioPage, camext::CAudioPage::CreateInstance, nullptr, nullptr},
};
int g_cTemplates = 4;

KV_COM_SERVER_EXPORTS()
