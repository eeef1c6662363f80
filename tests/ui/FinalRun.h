// The run that OK starts, with what the dialog hands back as the host layer
// takes it: the first enabled mask's settings over its bounds with its plane,
// else the global settings over the whole filter rectangle; the intensity
// plane either way. The image after the run is in host.output.
#pragma once

#include "BridgeTestHost.h"
#include "ZUVOperation.h"
#include "window/ZUVWindowController.h"

inline OSErr RunAsOkDoes(ZUVWindowController& controller, BridgeTestHost& host,
                         VRect wholeFilterRect) {
    const MaskInfo info = controller.maskInfo();
    FilterSettings settings = controller.parameters().globalSettings;
    VRect area = wholeFilterRect;
    const uint8_t* mask = nullptr;
    if (info.mapCount > 0) {
        settings = info.maps[0].settings;
        area = settings.bounds;
        mask = info.maps[0].bitmap;
    }
    host.output.clear();
    const OSErr result =
        ZUVPlugin::PerformFilter(settings, area, info.bytesPerRow, mask, info.intensityData, false);
    host.commitOutput();
    return result;
}
