#include "window/ZUVPresets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "foundation/Utilities.h"
#include "window/PropertyList.h"

namespace ZUVPresets {
namespace {

const QString kFolder = QStringLiteral("Torvane Imaging/Zuvo");

using Dictionary = PropertyList::Dictionary;
using StoredSettings::Setting;
using StoredSettings::Type;

// The rows a preset holds; the one list among them is the defect colour.
template <class Body>
void forEachPresetSetting(Body&& body) {
    for (const Setting* s : StoredSettings::kAll)
        if (s->presetKey) body(*s);
}

// The result points into the dictionary, so it must not outlive it; null means that the key is
// absent.
const PropertyList* find(const Dictionary& dictionary, const char* key) {
    const auto it = dictionary.find(QString::fromLatin1(key));
    return it == dictionary.end() ? nullptr : &it->second;
}

// A missing key and a value of another type are treated alike: both give back current.
bool flag(const Dictionary& dictionary, const char* key, bool current) {
    const PropertyList* node = find(dictionary, key);
    const bool* value = node ? node->get<bool>() : nullptr;
    return value ? *value : current;
}

int32_t number(const Dictionary& dictionary, const char* key, int32_t current) {
    const PropertyList* node = find(dictionary, key);
    const int64_t* value = node ? node->get<int64_t>() : nullptr;
    if (!value) return current;
    // Saturating before the cast keeps the sign: 3000000000 becomes 2147483647, where a bare
    // conversion would wrap to -1294967296.
    return int32_t(clamped<int64_t>(*value, std::numeric_limits<int32_t>::min(),
                                    std::numeric_limits<int32_t>::max()));
}

std::optional<PresetSettings::RGBA> color(const Dictionary& dictionary, const char* key) {
    const PropertyList* node = find(dictionary, key);
    const PropertyList::Array* array = node ? node->get<PropertyList::Array>() : nullptr;
    if (!array || array->size() != 4) return std::nullopt;
    PresetSettings::RGBA rgba{};
    for (size_t i = 0; i < 4; ++i) {
        const PropertyList& element = (*array)[i];
        double component;
        if (const double* real = element.get<double>())
            component = *real;
        else if (const int64_t* integer = element.get<int64_t>())
            component = double(*integer);
        else
            return std::nullopt;
        // Stored as 0 ... 32767 downstream: a component out of range must not
        // overflow that product.
        if (!std::isfinite(component)) return std::nullopt;
        rgba[i] = clamped(component, 0.0, 1.0);
    }
    return rgba;
}

}  // namespace

QString home(QString* problem) {
    return makeSubpath(SearchPathDirectory::preferencePanes, kFolder, problem);
}

QString presetsURL(const QString& name) {
    const QString folder = home();
    if (folder.isEmpty()) return QString();
    return folder + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(fileExtension);
}

QStringList list() {
    const QString path = home();
    if (path.isEmpty()) return {};
    QDir folder(path);
    QStringList names;
    const QString suffix = QLatin1String(fileExtension);
    // Files only (no FIFOs, sockets or devices), hidden ones left out; the
    // suffix test is case-sensitive.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files, QDir::Name)) {
        if (entry.suffix() != suffix) continue;
        names.append(entry.completeBaseName());
    }
    return names;
}

QString nameProblem(const QString& name) {
    if (name.startsWith(QLatin1Char('.'))) return QStringLiteral("begins with a dot");
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\'))
            return QStringLiteral("holds a path separator");
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("holds a control character");
    }
    return QString();
}

ReadResult readPropertyList(const QByteArray& content, PresetSettings& settings) {
    PropertyListParsed parsed = PropertyList::parse(content);
    if (!parsed.root) return {ReadStatus::malformed, parsed.error};
    const Dictionary* dictionary = parsed.root->get<Dictionary>();
    if (!dictionary) return {ReadStatus::notADictionary, QString()};

    // Every setter runs, with the file's value or the current one, so each
    // setting is clamped and previewed as a change by hand would be; the
    // colour comes last, and only from four numbers.
    forEachPresetSetting([&](const Setting& s) {
        if (s.type == Type::Boolean)
            settings.setFlag(s, flag(*dictionary, s.presetKey, settings.flag(s)));
        else if (s.type == Type::Integer)
            settings.setNumber(s, number(*dictionary, s.presetKey, settings.number(s)));
    });
    forEachPresetSetting([&](const Setting& s) {
        if (s.type != Type::Integers) return;
        if (const std::optional<PresetSettings::RGBA> rgba = color(*dictionary, s.presetKey))
            settings.setDefectColorRGBA(*rgba);
    });
    return {ReadStatus::applied, QString()};
}

ReadResult readPresetFile(const QString& path, PresetSettings& settings) {
    // What was listed as a file may be a FIFO by now: open only a file.
    const int fd = openRegularFile(path, O_RDONLY);
    if (fd < 0) return {ReadStatus::unreadable, QString()};
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return {ReadStatus::unreadable, QString()};
    }
    // One byte past the limit tells an oversized file without reading it all.
    const QByteArray content = file.read(kMaxFileSize + 1);
    if (content.size() > kMaxFileSize)
        return {ReadStatus::tooLarge, QStringLiteral("the file is larger than 1 MB")};
    if (file.error() != QFileDevice::NoError) return {ReadStatus::unreadable, QString()};
    return readPropertyList(content, settings);
}

std::optional<QByteArray> presetDocument(const PresetSettings& settings, QString* error) {
    const std::optional<PresetSettings::RGBA> rgba = settings.defectColorRGBA();
    if (!rgba) {
        if (error) *error = QStringLiteral("the defect colour has no RGB components");
        return std::nullopt;
    }
    Dictionary dictionary;
    forEachPresetSetting([&](const Setting& s) {
        const QString key = QString::fromLatin1(s.presetKey);
        switch (s.type) {
        case Type::Boolean: dictionary.insert_or_assign(key, PropertyList(settings.flag(s))); break;
        case Type::Integer:
            dictionary.insert_or_assign(key, PropertyList(int64_t(settings.number(s))));
            break;
        case Type::Integers: {
            PropertyList::Array components;
            for (double component : *rgba) components.push_back(PropertyList(component));
            dictionary.insert_or_assign(key, PropertyList(std::move(components)));
            break;
        }
        case Type::UnitFloat: break;
        }
    });
    return PropertyList::serialize(PropertyList(std::move(dictionary)), error);
}

namespace {

QString systemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

bool writeAll(int fd, const QByteArray& bytes) {
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += n;
    }
    return true;
}

}  // namespace

QString writePropertyList(const QString& path, const PresetSettings& settings, bool* exists) {
    if (exists) *exists = false;
    if (path.isEmpty()) return QStringLiteral("the presets folder cannot be used");
    QString error;
    const std::optional<QByteArray> document = presetDocument(settings, &error);
    if (!document) return error;

    // The whole document goes into a hidden file of the folder first; linking
    // it to the final name then makes the preset appear whole, and fails when
    // anything at all has that name by now (another dialog saving the same
    // name, a link), which is never replaced.
    const QByteArray target = QFile::encodeName(path);
    QByteArray temporary = QFile::encodeName(QFileInfo(path).path()) + "/.zuv-XXXXXX";
    const int fd = mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return systemError();
    fchmod(fd, 0644);
    const bool written = writeAll(fd, *document) && fsync(fd) == 0;
    const QString writeError = systemError();
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        return writeError;
    }
    const int linked = ::link(temporary.constData(), target.constData());
    const int linkErrno = errno;
    ::unlink(temporary.constData());
    if (linked == 0) return QString();
    if (linkErrno == EEXIST) {
        if (exists) *exists = true;
        return QStringLiteral("a file of that name exists");
    }
    if (linkErrno != EPERM && linkErrno != EOPNOTSUPP) {
        errno = linkErrno;
        return systemError();
    }
    // A file system without hard links: the final name is made exclusively
    // and written in place.
    const int direct = ::open(target.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (direct < 0) {
        if (errno == EEXIST && exists) *exists = true;
        return systemError();
    }
    const bool done = writeAll(direct, *document) && fsync(direct) == 0;
    error = systemError();
    ::close(direct);
    if (done) return QString();
    ::unlink(target.constData());
    return error;
}

QString deletePreset(const QString& name) {
    const QString path = presetsURL(name);
    if (path.isEmpty()) return QStringLiteral("the presets folder cannot be used");
    QFile file(path);
    if (!file.remove()) return file.errorString();
    return QString();
}

}  // namespace ZUVPresets
