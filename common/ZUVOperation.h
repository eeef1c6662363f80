// The start selector's working step: the dialog and the hand-over of its
// results, the full-resolution run over the host's tiles, and the about box.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "HostFilterInterface.h"
#include "ZUVShared.h"

namespace ZUVPlugin {

// The dialog's window controller as the host layer drives it, one object a
// dialog run. The interface side implements it and registers a factory with
// SetDialogFactory; the object is released when the start selector's run is
// over, so the planes that maskInfo() points to stay valid until then.
class PluginDialog {
public:
    virtual ~PluginDialog() = default;
    virtual void setParameters(const Parameters& parameters) = 0;
    // Runs the dialog modally on the host's main thread: true for OK, false
    // for Cancel. When it returns, nothing writes the planes of maskInfo().
    virtual bool showPluginWindow() = 0;
    // The confirmed parameters and masks (valid after OK).
    virtual Parameters parameters() const = 0;
    virtual MaskInfo maskInfo() const = 0;
};

using DialogFactory = std::function<std::unique_ptr<PluginDialog>()>;
using AboutHandler = std::function<void()>;

// Registered by the interface side when the module is loaded; an empty
// function removes the registration. While no dialog is registered, a start
// that asks for the dialog answers errDialogUnavailable and changes nothing;
// a factory that makes none (no display) gives errNoDisplay the same way.
void SetDialogFactory(DialogFactory factory);
// Shows the about window as a sheet on the host's main window.
void SetAboutHandler(AboutHandler handler);

// With displayDialog, runs the dialog and keeps its masks in the data record;
// then filters with the confirmed, recorded or saved settings and records the
// parameters in the recorded action and the registry. Needs the handles of
// LockHandles.
OSErr DoUI(bool displayDialog);

// Filters the host's filter rectangle tile by tile at the image's depth.
// area, mask and intensity are in the planes' coordinates (origin at the
// filter rectangle's top-left pixel, stride bytes a row); mask and intensity
// may be null. Answers 0, -30100 without output tiles, the host's error of
// advanceState, -128 when the host cancels, or -108 when the engine could not
// get its buffers (that tile's output is then its input).
OSErr PerformFilter(const FilterSettings& settings, const VRect& area, int32_t stride,
                    const uint8_t* mask, const uint8_t* intensity, bool ignoreSelection);

// Gives handle (made when none) size bytes, keeping it locked at address.
// False when the size does not fit the host's 32-bit sizes or the host cannot
// make or resize the handle; the handle then stays as it was.
bool resizeHandle(Handle& handle, Ptr& address, int64_t size);

void DoAbout();

}  // namespace ZUVPlugin
