#include "ZUVPresets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <cmath>
#include <limits>

#include "PropertyList.h"
#include "Utilities.h"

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

const PropertyList* find(const Dictionary& dictionary, const char* key) {
    const auto it = dictionary.find(QString::fromLatin1(key));
    return it == dictionary.end() ? nullptr : &it->second;
}

bool flag(const Dictionary& dictionary, const char* key, bool current) {
    const PropertyList* node = find(dictionary, key);
    const bool* value = node ? node->get<bool>() : nullptr;
    return value ? *value : current;
}

int32_t number(const Dictionary& dictionary, const char* key, int32_t current) {
    const PropertyList* node = find(dictionary, key);
    const int64_t* value = node ? node->get<int64_t>() : nullptr;
    if (!value) return current;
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

QString home() {
    return subpath(SearchPathDirectory::preferencePanes, kFolder);
}

QString presetsURL(const QString& name) {
    return home() + QLatin1Char('/') + name + QLatin1Char('.') + QLatin1String(fileExtension);
}

QStringList list() {
    QDir folder(home());
    if (!folder.exists()) return {};
    QStringList names;
    const QString suffix = QLatin1String(fileExtension);
    // Files only, hidden ones left out; the suffix test is case-sensitive.
    for (const QFileInfo& entry : folder.entryInfoList(QDir::Files, QDir::Name)) {
        if (entry.suffix() != suffix) continue;
        names.append(entry.completeBaseName());
    }
    return names;
}

QString nameProblem(const QString& name) {
    if (name.startsWith(QLatin1Char('.')))
        return QStringLiteral("begins with a dot");
    for (const QChar c : name) {
        if (c == QLatin1Char('/') || c == QLatin1Char('\\')) return QStringLiteral("holds a path separator");
        if (c.category() == QChar::Other_Control) return QStringLiteral("holds a control character");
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
        if (s.type == Type::Boolean) settings.setFlag(s, flag(*dictionary, s.presetKey, settings.flag(s)));
        else if (s.type == Type::Integer) settings.setNumber(s, number(*dictionary, s.presetKey, settings.number(s)));
    });
    forEachPresetSetting([&](const Setting& s) {
        if (s.type != Type::Integers) return;
        if (const std::optional<PresetSettings::RGBA> rgba = color(*dictionary, s.presetKey))
            settings.setDefectColorRGBA(*rgba);
    });
    return {ReadStatus::applied, QString()};
}

ReadResult readPresetFile(const QString& path, PresetSettings& settings) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {ReadStatus::unreadable, QString()};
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
        case Type::Integer: dictionary.insert_or_assign(key, PropertyList(int64_t(settings.number(s)))); break;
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

QString writePropertyList(const QString& path, const PresetSettings& settings) {
    QString error;
    const std::optional<QByteArray> document = presetDocument(settings, &error);
    if (!document) return error;
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(*document) != document->size()) {
        file.cancelWriting();
        return file.errorString();
    }
    if (!file.commit()) return file.errorString();
    return QString();
}

QString deletePreset(const QString& name) {
    QFile file(presetsURL(name));
    if (!file.remove()) return file.errorString();
    return QString();
}

}  // namespace ZUVPresets
