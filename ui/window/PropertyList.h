// Property lists in the XML format (version 1.0) that preset files use: a
// value tree, a reader and a writer. Binary and old-style text property lists
// are not read; they are reported as malformed.
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <map>
#include <optional>
#include <type_traits>
#include <utility>
#include <vector>

struct PropertyListParsed;

struct PropertyList {
    using Array = std::vector<PropertyList>;
    using Dictionary = std::map<QString, PropertyList>;
    enum class Type { boolean, integer, real, string, data, date, array, dictionary };

    PropertyList(bool value) : type(Type::boolean), boolean(value) {}
    PropertyList(int64_t value) : type(Type::integer), integer(value) {}
    PropertyList(double value) : type(Type::real), real(value) {}
    PropertyList(QString value) : type(Type::string), string(std::move(value)) {}
    PropertyList(QByteArray value) : type(Type::data), data(std::move(value)) {}
    PropertyList(QDateTime value) : type(Type::date), date(std::move(value)) {}
    PropertyList(Array value) : type(Type::array), array(std::move(value)) {}
    PropertyList(Dictionary value) : type(Type::dictionary), dictionary(std::move(value)) {}

    // The value when it is of type T, else null.
    template <class T>
    const T* get() const {
        if constexpr (std::is_same_v<T, bool>)
            return type == Type::boolean ? &boolean : nullptr;
        else if constexpr (std::is_same_v<T, int64_t>)
            return type == Type::integer ? &integer : nullptr;
        else if constexpr (std::is_same_v<T, double>)
            return type == Type::real ? &real : nullptr;
        else if constexpr (std::is_same_v<T, QString>)
            return type == Type::string ? &string : nullptr;
        else if constexpr (std::is_same_v<T, QByteArray>)
            return type == Type::data ? &data : nullptr;
        else if constexpr (std::is_same_v<T, QDateTime>)
            return type == Type::date ? &date : nullptr;
        else if constexpr (std::is_same_v<T, Array>)
            return type == Type::array ? &array : nullptr;
        else
            return type == Type::dictionary ? &dictionary : nullptr;
    }

    // Same type and value; what a write read back must give.
    bool operator==(const PropertyList&) const = default;

    Type type;
    bool boolean = false;
    int64_t integer = 0;
    double real = 0;
    QString string;
    QByteArray data;
    QDateTime date;
    Array array;
    Dictionary dictionary;

    // Reads one document. Entity declarations are refused (no expansion is
    // ever done beyond the five predefined entities), nesting is bounded, an
    // integer beyond 64 bits saturates, and a real beyond a double's range is
    // malformed.
    static struct PropertyListParsed parse(const QByteArray& document);

    // The XML document of root, which parse() reads back equal: reals with
    // 17 significant digits, every character of a string as itself (CR as a
    // reference). None, with the reason, for a real that is not finite, a
    // string that XML cannot hold (control characters other than tab, LF and
    // CR, a lone half of a surrogate pair), or data and dates (never written
    // by this program).
    static std::optional<QByteArray> serialize(const PropertyList& root, QString* error = nullptr);
};

struct PropertyListParsed {
    std::optional<PropertyList> root;
    QString error;  // why it is not a property list, when root is none
};
