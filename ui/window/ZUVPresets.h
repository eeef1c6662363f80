// Named presets: the detection and brush settings as one property-list
// file a preset ("<name>.zuv") in the presets folder
// ($XDG_CONFIG_HOME/Torvane Imaging/Zuvo), listed, read, written and deleted
// here. Main thread only; file access is synchronous.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <optional>

#include "StoredSettings.h"

// The settings a preset holds (the table's rows with a preset key), as the
// window's bound setting properties read and write them: each setter clamps,
// shows and previews like a change by hand. The colour is red, green, blue and
// alpha in the generic RGB space, each 0 ... 1; none when the colour cannot be
// converted there.
class PresetSettings {
public:
    using RGBA = std::array<double, 4>;
    using Setting = StoredSettings::Setting;
    virtual ~PresetSettings() = default;

    virtual bool flag(const Setting& setting) const = 0;
    virtual void setFlag(const Setting& setting, bool value) = 0;
    virtual int32_t number(const Setting& setting) const = 0;
    virtual void setNumber(const Setting& setting, int32_t value) = 0;
    virtual std::optional<RGBA> defectColorRGBA() const = 0;
    virtual void setDefectColorRGBA(const RGBA& color) = 0;
};

namespace ZUVPresets {

inline constexpr const char* fileExtension = "zuv";
// Larger files are refused before they are parsed.
inline constexpr qint64 kMaxFileSize = 1048576;

// The presets folder, made with its missing parents on every call; the empty
// text, with the reason in problem, when it cannot be made. Presets are then
// off: nothing outside the folder is listed, read, written or deleted.
QString home(QString* problem = nullptr);
// The file of a preset name: the folder, the name as one path component, and
// the extension; the empty text without a folder. The name must have passed
// nameProblem().
QString presetsURL(const QString& name);

// The presets directly in the folder (sub-folders are not entered, so that
// listing, loading and deleting see the same files), sorted by name: every
// visible file whose extension is exactly "zuv", without that extension.
QStringList list();

// Why name cannot be a preset name, or the empty text when it can: a name
// must stay one file inside the presets folder, so path separators, a leading
// dot (".", ".." and hidden files) and control characters are refused. The
// empty name is not judged here (the sheet beeps for it).
QString nameProblem(const QString& name);

enum class ReadStatus {
    applied,         // the settings were applied
    unreadable,      // the file could not be read (no message)
    tooLarge,        // over kMaxFileSize: refused, message
    malformed,       // not a property list: message
    notADictionary,  // root of another kind: ignored silently
};
struct ReadResult {
    ReadStatus status;
    QString error;  // the reason for tooLarge and malformed
};

// Applies a preset file's content: for each of the eight scalar settings in
// turn, the file's value when it has the right type (an integer beyond 32
// bits saturates, then the setter clamps it), else the current one, passed to
// the setter; the colour only when the file holds exactly four finite numbers
// (each clamped to 0 ... 1). Nothing is set unless the content parses to a
// dictionary.
ReadResult readPropertyList(const QByteArray& content, PresetSettings& settings);
// The same for a file, refusing unreadable and oversized files first; only a
// regular file (or a link to one) is read, opened without blocking.
ReadResult readPresetFile(const QString& path, PresetSettings& settings);

// The property-list document of the current settings; none, with the reason,
// when the colour cannot be converted.
std::optional<QByteArray> presetDocument(const PresetSettings& settings, QString* error);
// Writes the current settings to a new file at path, whole or not at all;
// the reason on failure, the empty text on success. Nothing that is at path
// already, of any kind, is replaced: exists tells that failure.
QString writePropertyList(const QString& path, const PresetSettings& settings,
                          bool* exists = nullptr);

// Removes the preset's file; the reason on failure, the empty text on success.
QString deletePreset(const QString& name);

}  // namespace ZUVPresets
