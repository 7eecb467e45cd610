#include "fontpreload.h"

#include <QFontDatabase>
#include <QStringList>
#include <fontconfig/fontconfig.h>

FontPreload::FontPreload()
    : m_loading([] { FcInit(); })
{}

FontPreload::~FontPreload()
{
    if (m_loading.joinable())
        m_loading.join();
}

void FontPreload::loadDatabase()
{
    m_loading.join();
    // Qt's font database is guarded by a lock of its own, and the first question fills it.
    m_loading = std::thread([] { static_cast<void>(QFontDatabase::families()); });
}
