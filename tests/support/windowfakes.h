#pragma once

#include "app/frmclock.h"
#include "fakeclock.h"
#include "fakeclocksetter.h"
#include "fakefontfamilies.h"
#include "fakemessageboxes.h"
#include "fakestartcache.h"
#include "menu/frmmenu.h"
#include "testpicturesource.h"

// What the windows use of the system, for window tests: one fake of each capability, and a folder of
// their own for options.txt.
struct WindowFakes
{
    explicit WindowFakes(const QString &folder, PictureLoader *loader = nullptr)
        : folder(folder),
          pictures(loader)
    {}

    ClockCapabilities capabilities()
    {
        return {clock, pictures, boxes, clockSetter, startCache, fontFamilies};
    }
    MenuCapabilities menuCapabilities() { return {clock, pictures, clockSetter}; }

    QString folder;
    FakeClock clock;
    TestPictureSource pictures;
    FakeMessageBoxes boxes;
    FakeClockSetter clockSetter{clock};
    FakeStartCache startCache;
    FakeFontFamilies fontFamilies;
};
