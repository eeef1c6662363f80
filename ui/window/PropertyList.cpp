/*
 * Reads XML property lists into a tree of values and writes such a tree back as XML. Parsing pulls
 * tokens from one stream and descends recursively; a value method starts with its start element
 * current and, on success, ends with the matching end element current, which is what lets the
 * container loops tell their own end from a child's. Writing recurses over the tree and appends to
 * one buffer. Both directions keep a reason in an error string and unwind at the first failure, so
 * a caller gets a whole result or none. Data and dates are read but not written, so a parsed tree
 * may be refused on the way out.
 */
#include "window/PropertyList.h"

#include <QXmlStreamReader>

#include <charconv>
#include <cmath>
#include <limits>

namespace {

// Far beyond any preset, well below what would exhaust the stack.
constexpr int kMaxDepth = 256;

// Serves one document and one call of read: the stream moves forward and is not rewound.
class Reader {
public:
    explicit Reader(const QByteArray& document) : xml(document) {}

    PropertyListParsed read() {
        if (!nextElementOrEnd())
            return failure(QStringLiteral("the document holds no property list"));
        std::optional<PropertyList> root;
        // The plist wrapper is optional: a document whose root element is itself a value is read
        // as that value.
        if (xml.name() == QLatin1String("plist")) {
            if (!nextElementOrEnd()) return failure(QStringLiteral("the property list is empty"));
            root = value(0);
            // After the value, a false answer normally means the wrapper's end tag; a further
            // start element would be a second value.
            if (root && nextElementOrEnd())
                return failure(QStringLiteral("the property list holds more than one value"));
        } else {
            root = value(0);
        }
        // A root alone does not prove success: stray text between the value and the wrapper's end
        // tag sets error after root has been filled.
        if (!root || !error.isEmpty()) return failure(error);
        // Reads on to the end of the document, so that malformed content after the value fails the
        // parse too.
        while (!xml.atEnd()) {
            xml.readNext();
            if (!checkToken()) return failure(error);
        }
        if (xml.hasError()) return failure(xml.errorString());
        return {std::move(root), QString()};
    }

private:
    // Prefers the reason passed in, then the stream's own message, then a general one. The line
    // number is where the stream stands now, so this has to be called before reading any further.
    PropertyListParsed failure(QString why) {
        if (xml.hasError() && why.isEmpty()) why = xml.errorString();
        if (why.isEmpty()) why = QStringLiteral("malformed property list");
        return {std::nullopt, QStringLiteral("line %1: %2").arg(xml.lineNumber()).arg(why)};
    }

    // Keeps the first reason, so that callers which fail in turn while unwinding do not hide the
    // cause. Returns false so that a bool method can return the call directly.
    bool fail(const QString& why) {
        if (error.isEmpty()) error = why;
        return false;
    }

    // False for a token that no property list may hold.
    bool checkToken() {
        switch (xml.tokenType()) {
        case QXmlStreamReader::DTD:
            // A plain DOCTYPE passes, as serialize writes one itself. With entity declarations
            // refused, text can hold just XML's predefined entities and character references.
            if (!xml.entityDeclarations().isEmpty())
                return fail(QStringLiteral("entity declarations are not allowed"));
            return true;
        case QXmlStreamReader::EntityReference: return fail(QStringLiteral("undeclared entity"));
        case QXmlStreamReader::Characters:
            if (!xml.isWhitespace()) return fail(QStringLiteral("text outside a value"));
            return true;
        case QXmlStreamReader::Invalid: return fail(xml.errorString());
        default: return true;
        }
    }

    // Moves to the next start element; false at an end element or the end.
    bool nextElementOrEnd() {
        // Whitespace, comments and other permitted tokens are skipped. False has several meanings:
        // an end element, a refused token or the end of input. A caller that needs to know which
        // must look at error and the stream's state afterwards.
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isStartElement()) return true;
            if (xml.isEndElement()) return false;
            if (!checkToken()) return false;
        }
        return false;
    }

    // The text of a leaf element, which must hold nothing else.
    std::optional<QString> leafText() {
        // Text can arrive in several pieces, for instance around a comment or a CDATA section, so
        // it is gathered until the end element: 12, a comment and 3 give 123. Whitespace is kept;
        // callers that don't want it trim it.
        QString text;
        while (!xml.atEnd()) {
            xml.readNext();
            if (xml.isEndElement()) return text;
            if (xml.isCharacters()) {
                text += xml.text();
            } else if (xml.isStartElement()) {
                fail(QStringLiteral("unexpected element <%1>").arg(xml.name()));
                return std::nullopt;
            } else if (!checkToken()) {
                return std::nullopt;
            }
        }
        fail(xml.hasError() ? xml.errorString() : QStringLiteral("unexpected end"));
        return std::nullopt;
    }

    // True when the element <name/> is empty.
    bool emptyElement() {
        std::optional<QString> text = leafText();
        if (!text) return false;
        if (!text->trimmed().isEmpty())
            return fail(QStringLiteral("<%1/> holds text").arg(xml.name()));
        return true;
    }

    // The value whose start element is current.
    std::optional<PropertyList> value(int depth) {
        // The root has depth 0 and each array or dictionary adds 1, so depth 256 is still read and
        // 257 is refused. This bounds the recursion.
        if (depth > kMaxDepth) {
            fail(QStringLiteral("values nested too deeply"));
            return std::nullopt;
        }
        // A copy is needed, since xml.name() is a view of the current token and the calls below
        // move the stream.
        const QString name = xml.name().toString();
        if (name == QLatin1String("true") || name == QLatin1String("false")) {
            if (!emptyElement()) return std::nullopt;
            return PropertyList{name == QLatin1String("true")};
        }
        if (name == QLatin1String("integer")) return integer();
        if (name == QLatin1String("real")) return real();
        if (name == QLatin1String("string")) {
            std::optional<QString> text = leafText();
            if (!text) return std::nullopt;
            return PropertyList{*text};
        }
        if (name == QLatin1String("data")) {
            std::optional<QString> text = leafText();
            if (!text) return std::nullopt;
            QString compact;
            // Base64 in a property list is often wrapped and indented; the strict decoding below
            // would refuse that whitespace.
            for (const QChar c : *text)
                if (!c.isSpace()) compact += c;
            auto decoded = QByteArray::fromBase64Encoding(compact.toLatin1(),
                                                          QByteArray::AbortOnBase64DecodingErrors);
            if (!decoded) {
                fail(QStringLiteral("<data> is not base64"));
                return std::nullopt;
            }
            return PropertyList{*decoded};
        }
        if (name == QLatin1String("date")) {
            std::optional<QString> text = leafText();
            if (!text) return std::nullopt;
            const QDateTime date = QDateTime::fromString(text->trimmed(), Qt::ISODate);
            if (!date.isValid()) {
                fail(QStringLiteral("<date> is not a date"));
                return std::nullopt;
            }
            return PropertyList{date};
        }
        if (name == QLatin1String("array")) {
            PropertyList::Array array;
            while (nextElementOrEnd()) {
                std::optional<PropertyList> element = value(depth + 1);
                if (!element) return std::nullopt;
                array.push_back(std::move(*element));
            }
            // The loop also ends on a refused token or a truncated document. Without this test,
            // the elements read so far would pass for a complete array.
            if (!error.isEmpty() || xml.hasError()) return stopped();
            return PropertyList{std::move(array)};
        }
        if (name == QLatin1String("dict")) {
            PropertyList::Dictionary dictionary;
            while (nextElementOrEnd()) {
                if (xml.name() != QLatin1String("key")) {
                    fail(QStringLiteral("a dictionary value without a key"));
                    return std::nullopt;
                }
                std::optional<QString> key = leafText();
                if (!key) return std::nullopt;
                // The key's end element is current here, so the next start element is its value.
                // False usually means that the dictionary closed straight after the key.
                if (!nextElementOrEnd()) {
                    fail(QStringLiteral("the key \"%1\" has no value").arg(*key));
                    return std::nullopt;
                }
                std::optional<PropertyList> element = value(depth + 1);
                if (!element) return std::nullopt;
                // A repeated key replaces the earlier entry: key a with 1 and later key a with 2
                // leaves 2.
                dictionary.insert_or_assign(*key, std::move(*element));
            }
            if (!error.isEmpty() || xml.hasError()) return stopped();
            return PropertyList{std::move(dictionary)};
        }
        fail(QStringLiteral("unknown element <%1>").arg(name));
        return std::nullopt;
    }

    // Ends a container that was cut short. If a reason is already recorded, fail leaves it alone
    // and this just supplies the empty result.
    std::optional<PropertyList> stopped() {
        fail(xml.hasError() ? xml.errorString() : QStringLiteral("unexpected end"));
        return std::nullopt;
    }

    std::optional<PropertyList> integer() {
        std::optional<QString> text = leafText();
        if (!text) return std::nullopt;
        const QByteArray digits = text->trimmed().toLatin1();
        const char* first = digits.constData();
        const char* last = first + digits.size();
        bool negative = false;
        if (first < last && (*first == '+' || *first == '-')) negative = *first++ == '-';
        // Covers both an empty element and a sign with no digits after it.
        if (first == last) {
            fail(QStringLiteral("<integer> is not a number"));
            return std::nullopt;
        }
        // Magnitudes beyond 64 bits saturate instead of failing the whole file.
        int64_t result = 0;
        for (const char* p = first; p < last; ++p) {
            if (*p < '0' || *p > '9') {
                fail(QStringLiteral("<integer> is not a number"));
                return std::nullopt;
            }
            const int digit = *p - '0';
            // Negative numbers are built downward, because the smallest int64_t has a magnitude
            // one greater than the largest. The limit is tested before multiplying, so nothing
            // overflows: at 922337203685477580 a further 7 gives exactly the maximum, while an 8
            // saturates. Once saturated, the value stays there, but the remaining characters are
            // still checked to be digits.
            if (negative) {
                if (result < (std::numeric_limits<int64_t>::min() + digit) / 10)
                    result = std::numeric_limits<int64_t>::min();
                else
                    result = result * 10 - digit;
            } else {
                if (result > (std::numeric_limits<int64_t>::max() - digit) / 10)
                    result = std::numeric_limits<int64_t>::max();
                else
                    result = result * 10 + digit;
            }
        }
        return PropertyList{result};
    }

    std::optional<PropertyList> real() {
        std::optional<QString> text = leafText();
        if (!text) return std::nullopt;
        const QByteArray digits = text->trimmed().toLatin1();
        const char* first = digits.constData();
        const char* last = first + digits.size();
        if (first < last && *first == '+') ++first;  // from_chars takes no plus sign
        double result = 0;
        // from_chars uses a decimal point whatever the locale is. It stops at the first character
        // it cannot use, so comparing end with last refuses trailing text such as 1.5x.
        const auto [end, status] = std::from_chars(first, last, result);
        // A value beyond a double's range (1e999, 1e-999) is refused like a
        // malformed one: from_chars leaves no usable value for it.
        if (first == last || status != std::errc() || end != last) {
            fail(QStringLiteral("<real> is not a number a double can hold"));
            return std::nullopt;
        }
        return PropertyList{result};
    }

    QXmlStreamReader xml;
    // Empty as long as nothing has failed; the container branches rely on that to tell a normal
    // end from a failure.
    QString error;
};

// The five characters that would not read back as themselves: the markup's
// own, and CR, which a reader turns into LF unless it is a reference. The
// rest goes out as UTF-8 of the whole text, so that a character beyond the
// Basic Multilingual Plane stays one character.
void escape(QByteArray& out, const QString& text) {
    QString escaped;
    escaped.reserve(text.size());
    // One pass over the source text, so the ampersands of inserted references are not escaped
    // again.
    for (const QChar c : text) {
        if (c == QLatin1Char('&'))
            escaped += QLatin1String("&amp;");
        else if (c == QLatin1Char('<'))
            escaped += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            escaped += QLatin1String("&gt;");
        else if (c == QLatin1Char('\r'))
            escaped += QLatin1String("&#13;");
        else
            escaped += c;
    }
    out += escaped.toUtf8();
}

// Characters that XML 1.0 cannot carry at all, and halves of surrogate pairs
// without their other half, which no encoding can.
bool xmlCanHold(const QString& text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (u < 0x20 && u != 0x9 && u != 0xA && u != 0xD) return false;
        if (u == 0xFFFE || u == 0xFFFF) return false;
        // A valid pair is stepped over as a whole below, so a low half met here has no high half
        // before it. D83D DE00 passes; DE00 D83D fails at its first unit.
        if (QChar::isLowSurrogate(u)) return false;
        if (QChar::isHighSurrogate(u)) {
            if (i + 1 == text.size() || !QChar::isLowSurrogate(text[i + 1].unicode())) return false;
            ++i;
        }
    }
    return true;
}

// Appends to out as it descends. After a false result out holds a partial document, which
// serialize discards.
class Writer {
public:
    bool write(const PropertyList& node, int indent) {
        // A node indents its own first line, so callers must leave out at the start of a line.
        out += QByteArray(indent, '\t');
        if (const bool* b = node.get<bool>()) {
            out += *b ? "<true/>\n" : "<false/>\n";
        } else if (const int64_t* i = node.get<int64_t>()) {
            out += "<integer>" + QByteArray::number(qlonglong(*i)) + "</integer>\n";
        } else if (const double* r = node.get<double>()) {
            if (!std::isfinite(*r)) return fail(QStringLiteral("a real that is not finite"));
            char buffer[64];
            // Seventeen significant digits let every finite double read back as the same value;
            // 0.1 is written as 0.10000000000000001. The longest such text has 24 characters, so
            // the buffer suffices.
            const auto [end, status] =
                std::to_chars(buffer, buffer + sizeof buffer, *r, std::chars_format::general, 17);
            out += "<real>" + QByteArray(buffer, int(end - buffer)) + "</real>\n";
        } else if (const QString* s = node.get<QString>()) {
            if (!xmlCanHold(*s))
                return fail(QStringLiteral("a string with characters XML cannot hold"));
            out += "<string>";
            escape(out, *s);
            out += "</string>\n";
        } else if (const PropertyList::Array* array = node.get<PropertyList::Array>()) {
            if (array->empty()) {
                out += "<array/>\n";
                return true;
            }
            out += "<array>\n";
            for (const PropertyList& element : *array)
                if (!write(element, indent + 1)) return false;
            out += QByteArray(indent, '\t') + "</array>\n";
        } else if (const PropertyList::Dictionary* dictionary =
                       node.get<PropertyList::Dictionary>()) {
            if (dictionary->empty()) {
                out += "<dict/>\n";
                return true;
            }
            out += "<dict>\n";
            for (const auto& [key, element] : *dictionary) {
                // Checked before anything of the entry is appended; escape itself refuses nothing.
                if (!xmlCanHold(key))
                    return fail(QStringLiteral("a key with characters XML cannot hold"));
                out += QByteArray(indent + 1, '\t') + "<key>";
                escape(out, key);
                out += "</key>\n";
                if (!write(element, indent + 1)) return false;
            }
            out += QByteArray(indent, '\t') + "</dict>\n";
        } else {
            return fail(QStringLiteral("data and dates are not written"));
        }
        return true;
    }

    // Simply overwrites, unlike the reader's fail: each caller returns at once, so there is no
    // second reason to lose.
    bool fail(const QString& why) {
        error = why;
        return false;
    }

    QByteArray out;
    QString error;
};

}  // namespace

PropertyListParsed PropertyList::parse(const QByteArray& document) {
    // Binary property lists begin with these bytes. Testing for them gives a clear reason instead
    // of an XML syntax error.
    if (document.startsWith("bplist"))
        return {std::nullopt, QStringLiteral("binary property lists are not read")};
    return Reader(document).read();
}

std::optional<QByteArray> PropertyList::serialize(const PropertyList& root, QString* error) {
    Writer writer;
    // The prologue must be in place first, since write appends to the same buffer.
    writer.out =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
        "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
        "<plist version=\"1.0\">\n";
    if (!writer.write(root, 0)) {
        // The caller may pass null if it does not want the reason; on success the string is left
        // untouched.
        if (error) *error = writer.error;
        return std::nullopt;
    }
    writer.out += "</plist>\n";
    return writer.out;
}
