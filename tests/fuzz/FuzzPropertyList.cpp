// Property-list documents, as preset files bring them: whatever the reader
// accepts, the writer writes, refusing only what it never writes (data,
// dates, reals that are not finite); the reader reads that back as the same
// tree, and writing it again gives the same bytes.
#include <cmath>
#include <cstdint>

#include "window/PropertyList.h"
#include "window/ZUVPresets.h"

namespace {

bool writable(const PropertyList& node) {
    switch (node.type) {
    case PropertyList::Type::data:
    case PropertyList::Type::date: return false;
    case PropertyList::Type::real: return std::isfinite(node.real);
    case PropertyList::Type::array:
        for (const PropertyList& element : node.array)
            if (!writable(element)) return false;
        return true;
    case PropertyList::Type::dictionary:
        for (const auto& [key, element] : node.dictionary)
            if (!writable(element)) return false;
        return true;
    default: return true;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > size_t(ZUVPresets::kMaxFileSize)) return -1;  // refused before parsing
    const QByteArray document =
        QByteArray::fromRawData(reinterpret_cast<const char*>(data), qsizetype(size));
    const PropertyListParsed parsed = PropertyList::parse(document);
    if (!parsed.root) {
        if (parsed.error.isEmpty()) __builtin_trap();
        return 0;
    }
    const std::optional<QByteArray> written = PropertyList::serialize(*parsed.root);
    if (!written) {
        if (writable(*parsed.root)) __builtin_trap();
        return 0;
    }
    const PropertyListParsed back = PropertyList::parse(*written);
    if (!back.root || !(*back.root == *parsed.root)) __builtin_trap();
    if (PropertyList::serialize(*back.root) != written) __builtin_trap();
    return 0;
}
