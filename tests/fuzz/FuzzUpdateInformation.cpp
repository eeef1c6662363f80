// Update files: anything accepted is a version newer than the installed one,
// written as dotted numbers only, with an http or https address that has a
// host; anything refused says why.
#include <cstdint>

#include "window/ZUVUpdateSource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(ZUVUpdateSource::kMaxFileSize)) return -1;  // refused before parsing
    static const QVersionNumber installed(1, 0, 0);
    const QByteArray content =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    QString problem;
    const std::optional<UpdateInfo> info = ZUVUpdateSource::parse(content, installed, &problem);
    if (!info) return 0;
    if (!problem.isEmpty()) __builtin_trap();
    qsizetype end = 0;
    const QVersionNumber version = QVersionNumber::fromString(info->version, &end);
    if (end != info->version.size() || !(version > installed)) __builtin_trap();
    const QString scheme = info->url.scheme();
    if (!info->url.isValid() || info->url.host().isEmpty() ||
        (scheme.compare(QLatin1String("http"), Qt::CaseInsensitive) != 0 &&
         scheme.compare(QLatin1String("https"), Qt::CaseInsensitive) != 0))
        __builtin_trap();
    return 0;
}
