/*
 * Routes libtiff's process-wide error callback to a string chosen per thread, so each
 * TiffDiagnostics collects only errors raised on its own thread.
 */
#include "TiffCommon.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>

namespace imagefile {
namespace {

thread_local std::string* tiffErrorSink = nullptr;

void TiffErrorHandler(const char*, const char* format, va_list args) {
    // Later errors are dropped, as the first is kept.
    if (!tiffErrorSink || !tiffErrorSink->empty()) return;
    char buffer[512];
    vsnprintf(buffer, sizeof buffer, format, args);
    *tiffErrorSink = buffer;
}

void TiffWarningHandler(const char*, const char*, va_list) {}

}  // namespace

TiffDiagnostics::TiffDiagnostics() {
    static std::once_flag installed;
    std::call_once(installed, [] {
        TIFFSetErrorHandler(TiffErrorHandler);
        TIFFSetWarningHandler(TiffWarningHandler);
    });
    // Saving the outer sink lets these objects nest, provided they are destroyed in reverse order.
    previous_ = tiffErrorSink;
    tiffErrorSink = &text_;
}

TiffDiagnostics::~TiffDiagnostics() { tiffErrorSink = previous_; }

std::string TiffDiagnostics::text(const std::string& path) const {
    const std::string prefix = path + ": ";
    return text_.rfind(prefix, 0) == 0 ? text_.substr(prefix.size()) : text_;
}

}  // namespace imagefile
