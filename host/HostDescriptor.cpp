/*
 * Keeps action descriptors in memory, hands them to the plug-in through a table of C-style
 * functions, and turns them into bytes and back. The suite functions check their pointers, then go
 * through Put or Lookup to the HostDescriptor methods, which keep a vector in insertion order and
 * a key index in step. Encoding walks that vector through Writer; decoding reads the same layout
 * through Reader and rebuilds the entries with put. The handle functions wrap these two, so a
 * descriptor can outlive its object as a plain block of bytes.
 */
#include "HostDescriptor.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "HostHandles.h"

namespace {

constexpr char kMagic[4] = {'Z', 'D', 'S', 'C'};
// DecodeDescriptor accepts exactly this number, so a change of the layout needs a new one, and
// bytes written under the old number are then refused unless decoding learns both.
constexpr uint16_t kVersion = 1;

class Writer {
public:
    void bytes(const void* p, size_t n) {
        const auto* b = static_cast<const uint8_t*>(p);
        out.insert(out.end(), b, b + n);
    }
    void u8(uint8_t v) { out.push_back(v); }
    void u16(uint16_t v) { little(v, 2); }
    void u32(uint32_t v) { little(v, 4); }
    void u64(uint64_t v) { little(v, 8); }
    std::vector<uint8_t> out;

private:
    // Low byte first whatever the machine's own order: the u16 0x0102 is written as 02 01.
    void little(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) out.push_back(uint8_t(v >> (8 * i)));
    }
};

// A cursor over borrowed bytes, which must outlive it. A read that does not fit answers false and
// leaves both the position and the output as they were.
class Reader {
public:
    explicit Reader(std::string_view b) : data(b) {}
    bool take(size_t n, const uint8_t*& p) {
        // pos never passes the size, so the subtraction cannot wrap, whereas pos + n could for a
        // huge n.
        if (data.size() - pos < n) return false;
        p = reinterpret_cast<const uint8_t*>(data.data()) + pos;
        pos += n;
        return true;
    }
    bool u8(uint8_t& v) {
        const uint8_t* p;
        if (!take(1, p)) return false;
        v = p[0];
        return true;
    }
    bool u16(uint16_t& v) {
        uint64_t w;
        if (!little(2, w)) return false;
        v = uint16_t(w);
        return true;
    }
    bool u32(uint32_t& v) {
        uint64_t w;
        if (!little(4, w)) return false;
        v = uint32_t(w);
        return true;
    }
    bool u64(uint64_t& v) { return little(8, v); }
    size_t left() const { return data.size() - pos; }

private:
    bool little(int n, uint64_t& v) {
        const uint8_t* p;
        if (!take(size_t(n), p)) return false;
        v = 0;
        // The byte is widened before the shift: as a plain int, a shift by 32 or more for the
        // upper half of a u64 would be undefined.
        for (int i = 0; i < n; ++i) v |= uint64_t(p[i]) << (8 * i);
        return true;
    }
    std::string_view data;
    size_t pos = 0;
};

OSErr Make(PIActionDescriptor* descriptor) {
    if (!descriptor) return errHostGeneric;
    *descriptor = new (std::nothrow) HostDescriptor;
    return *descriptor ? noErr : memFullErr;
}

// A null descriptor is accepted, since deleting null does nothing.
OSErr Free(PIActionDescriptor descriptor) {
    delete descriptor;
    return noErr;
}

// Past the first check the output is null unless the whole handle decoded, so the caller cannot
// pick up a half-read descriptor. On success the caller owns the new object and gives it back
// through Free; the handle stays the caller's too.
OSErr HandleToDescriptorProc(Handle h, PIActionDescriptor* descriptor) {
    if (!descriptor) return errHostGeneric;
    *descriptor = nullptr;
    if (!h) return errDescriptorMalformed;
    auto* d = new (std::nothrow) HostDescriptor;
    if (!d) return memFullErr;
    const OSErr err = HandleToHostDescriptor(h, *d);
    if (err != noErr) {
        delete d;
        return err;
    }
    *descriptor = d;
    return noErr;
}

// Makes a new handle on each call, which the caller has to dispose; the descriptor itself is not
// consumed.
OSErr AsHandle(PIActionDescriptor descriptor, Handle* h) {
    if (!descriptor || !h) return errHostGeneric;
    *h = DescriptorToHandle(*descriptor);
    return *h ? noErr : memFullErr;
}

// Erasing a key that is not there still answers noErr, because the bool from HostDescriptor::erase
// is dropped.
OSErr Erase(PIActionDescriptor descriptor, DescriptorKeyID key) {
    if (!descriptor) return errHostGeneric;
    descriptor->erase(key);
    return noErr;
}

OSErr HasKey(PIActionDescriptor descriptor, DescriptorKeyID key, Boolean* hasKey) {
    if (!descriptor || !hasKey) return errHostGeneric;
    *hasKey = descriptor->find(key) != nullptr;
    return noErr;
}

OSErr Put(PIActionDescriptor descriptor, DescriptorKeyID key, DescriptorValue value) {
    if (!descriptor) return errHostGeneric;
    descriptor->put(key, std::move(value));
    return noErr;
}

// Any non-zero Boolean is stored as true, so encoding and GetBoolean give back 1 even for an input
// of 2.
OSErr PutBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean value) {
    return Put(d, key, DescriptorValue::Boolean(value != 0));
}
OSErr PutInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t value) {
    return Put(d, key, DescriptorValue::Integer(value));
}
OSErr PutIntegers(PIActionDescriptor d, DescriptorKeyID key, uint32_t count,
                  const int32_t* values) {
    // A null list is allowed with count 0 and stores an empty list, which is a value and not a
    // missing key.
    if (count > 0 && !values) return errHostGeneric;
    return Put(d, key, DescriptorValue::Integers(std::vector<int32_t>(values, values + count)));
}
OSErr PutUnitFloat(PIActionDescriptor d, DescriptorKeyID key, DescriptorUnitID unit, double value) {
    return Put(d, key, DescriptorValue::UnitFloat(unit, value));
}

// The value under key when it has the wanted type, else the error to answer.
OSErr Lookup(PIActionDescriptor d, DescriptorKeyID key, DescriptorType type,
             const DescriptorValue*& value) {
    // Types are not converted: a key holding an Integer asked for as a Boolean gives
    // errWrongValueType, while an absent key gives errKeyNotFound, so the caller can tell the two
    // apart.
    if (!d) return errHostGeneric;
    value = d->find(key);
    if (!value) return errKeyNotFound;
    if (value->type != type) return errWrongValueType;
    return noErr;
}

// As in the other getters, the output is written after every check has passed, so a default the
// caller put there beforehand survives an error.
OSErr GetBoolean(PIActionDescriptor d, DescriptorKeyID key, Boolean* out) {
    const DescriptorValue* v;
    if (!out) return errHostGeneric;
    if (OSErr err = Lookup(d, key, DescriptorType::Boolean, v)) return err;
    *out = v->boolean ? 1 : 0;
    return noErr;
}

OSErr GetInteger(PIActionDescriptor d, DescriptorKeyID key, int32_t* out) {
    const DescriptorValue* v;
    if (!out) return errHostGeneric;
    if (OSErr err = Lookup(d, key, DescriptorType::Integer, v)) return err;
    *out = v->integer;
    return noErr;
}

// A list of another length is another type: the caller's record would be
// filled only in part.
OSErr GetIntegers(PIActionDescriptor d, DescriptorKeyID key, uint32_t count, int32_t* out) {
    const DescriptorValue* v;
    if (count > 0 && !out) return errHostGeneric;
    if (OSErr err = Lookup(d, key, DescriptorType::Integers, v)) return err;
    if (v->integers.size() != count) return errWrongValueType;
    std::copy(v->integers.begin(), v->integers.end(), out);
    return noErr;
}

OSErr GetUnitFloat(PIActionDescriptor d, DescriptorKeyID key, DescriptorUnitID* unit, double* out) {
    const DescriptorValue* v;
    if (!out) return errHostGeneric;
    if (OSErr err = Lookup(d, key, DescriptorType::UnitFloat, v)) return err;
    // The unit may be left out by passing null; the number may not.
    if (unit) *unit = v->unit;
    *out = v->number;
    return noErr;
}

// Filled by position, so the order here has to follow the field order of PSActionDescriptorProcs.
PSActionDescriptorProcs gDescriptorSuite = {
    Make,         Free,         HandleToDescriptorProc,
    AsHandle,     Erase,        HasKey,
    PutBoolean,   PutInteger,   PutIntegers,
    PutUnitFloat, GetBoolean,   GetInteger,
    GetIntegers,  GetUnitFloat,
};

}  // namespace

// The four factories set the type and the fields that belong to it; the rest keep their defaults.
// Code reading a value must look at type first, since an Integer's boolean field is just false.
DescriptorValue DescriptorValue::Boolean(bool b) {
    DescriptorValue v;
    v.type = DescriptorType::Boolean;
    v.boolean = b;
    return v;
}

DescriptorValue DescriptorValue::Integer(int32_t i) {
    DescriptorValue v;
    v.type = DescriptorType::Integer;
    v.integer = i;
    return v;
}

DescriptorValue DescriptorValue::Integers(std::vector<int32_t> list) {
    DescriptorValue v;
    v.type = DescriptorType::Integers;
    v.integers = std::move(list);
    return v;
}

DescriptorValue DescriptorValue::UnitFloat(DescriptorUnitID unit, double value) {
    DescriptorValue v;
    v.type = DescriptorType::UnitFloat;
    v.unit = unit;
    v.number = value;
    return v;
}

// Compares the fields the type uses. Bitwise comparison makes a NaN equal to an identical NaN, but
// 0.0 and -0.0 different.
bool DescriptorValue::operator==(const DescriptorValue& o) const {
    if (type != o.type) return false;
    switch (type) {
    case DescriptorType::Boolean: return boolean == o.boolean;
    case DescriptorType::Integer: return integer == o.integer;
    case DescriptorType::Integers: return integers == o.integers;
    case DescriptorType::UnitFloat:
        // Bitwise, so that a value read back from the bytes compares equal.
        return unit == o.unit && std::memcmp(&number, &o.number, sizeof number) == 0;
    }
    // Reached when type holds a number outside the enumeration; such values are unequal even to
    // themselves.
    return false;
}

// The pointer leads into entries_, so it must not be kept across a put or erase, which can move or
// remove the entry.
const DescriptorValue* HostDescriptor::find(DescriptorKeyID key) const {
    const auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
}

void HostDescriptor::put(DescriptorKeyID key, DescriptorValue value) {
    // try_emplace leaves an existing key's position alone and gives a new key the position it is
    // about to take. With A and B stored, putting C records 2 and appends; putting A again finds 0
    // and replaces the value there.
    const auto [it, inserted] = index_.try_emplace(key, entries_.size());
    if (inserted)
        entries_.emplace_back(key, std::move(value));
    else
        entries_[it->second].second = std::move(value);
}

bool HostDescriptor::erase(DescriptorKeyID key) {
    const auto it = index_.find(key);
    if (it == index_.end()) return false;
    const size_t at = it->second;
    index_.erase(it);
    entries_.erase(entries_.begin() + std::ptrdiff_t(at));
    // Entries behind the gap have moved down by one and their index must follow. Erasing B from A,
    // B, C leaves C at position 1, where the index still said 2.
    for (size_t i = at; i < entries_.size(); ++i) index_[entries_[i].first] = i;
    return true;
}

void HostDescriptor::reserve(size_t n) {
    entries_.reserve(n);
    index_.reserve(n);
}

// Entries go out in insertion order, so equal descriptors give equal bytes. A descriptor with one
// Integer takes 19 bytes: 10 for the header, 5 for key and type, 4 for the value.
std::vector<uint8_t> EncodeDescriptor(const HostDescriptor& descriptor) {
    Writer w;
    w.bytes(kMagic, 4);
    w.u16(kVersion);
    w.u32(uint32_t(descriptor.size()));
    for (const auto& [key, v] : descriptor.entries()) {
        w.u32(key);
        w.u8(uint8_t(v.type));
        switch (v.type) {
        case DescriptorType::Boolean: w.u8(v.boolean ? 1 : 0); break;
        case DescriptorType::Integer: w.u32(uint32_t(v.integer)); break;
        case DescriptorType::Integers:
            w.u32(uint32_t(v.integers.size()));
            for (int32_t i : v.integers) w.u32(uint32_t(i));
            break;
        case DescriptorType::UnitFloat: {
            uint64_t bits;
            // Copies the bit pattern, so a NaN or a negative zero keeps its exact bits.
            std::memcpy(&bits, &v.number, sizeof bits);
            w.u32(v.unit);
            w.u64(bits);
            break;
        }
        }
    }
    // A member of a local is not moved implicitly on return; without the move the whole buffer
    // would be copied.
    return std::move(w.out);
}

OSErr DecodeDescriptor(std::string_view bytes, HostDescriptor& descriptor) {
    Reader r(bytes);
    const uint8_t* magic;
    uint16_t version;
    uint32_t count;
    if (!r.take(4, magic) || std::memcmp(magic, kMagic, 4) != 0) return errDescriptorMalformed;
    if (!r.u16(version) || version != kVersion) return errDescriptorMalformed;
    // The smallest entry takes 6 bytes: a count beyond that is a lie, and
    // believing it would reserve memory for nothing.
    if (!r.u32(count) || count > r.left() / 6) return errDescriptorMalformed;
    // Built aside and moved out at the end, so any failure leaves the caller's descriptor
    // unchanged.
    HostDescriptor d;
    d.reserve(count);
    for (uint32_t e = 0; e < count; ++e) {
        uint32_t key;
        uint8_t type;
        if (!r.u32(key) || !r.u8(type)) return errDescriptorMalformed;
        // put would quietly replace the earlier value and leave fewer entries than count says.
        if (d.find(key)) return errDescriptorMalformed;
        DescriptorValue v;
        // The enumeration has a fixed uint8_t base, so casting any byte is defined and unknown
        // types arrive at default.
        switch (DescriptorType(type)) {
        case DescriptorType::Boolean: {
            uint8_t b;
            if (!r.u8(b) || b > 1) return errDescriptorMalformed;
            v = DescriptorValue::Boolean(b != 0);
            break;
        }
        case DescriptorType::Integer: {
            uint32_t i;
            if (!r.u32(i)) return errDescriptorMalformed;
            v = DescriptorValue::Integer(int32_t(i));
            break;
        }
        case DescriptorType::Integers: {
            uint32_t n;
            // Checked before the list is allocated: with 11 bytes left, n may be at most 2. It
            // also guarantees that the reads in the loop below succeed, which is why their results
            // are not tested.
            if (!r.u32(n) || n > r.left() / 4) return errDescriptorMalformed;
            std::vector<int32_t> list(n);
            for (uint32_t k = 0; k < n; ++k) {
                uint32_t i = 0;
                r.u32(i);
                list[k] = int32_t(i);
            }
            v = DescriptorValue::Integers(std::move(list));
            break;
        }
        case DescriptorType::UnitFloat: {
            uint32_t unit;
            uint64_t bits;
            if (!r.u32(unit) || !r.u64(bits)) return errDescriptorMalformed;
            double number;
            std::memcpy(&number, &bits, sizeof number);
            v = DescriptorValue::UnitFloat(unit, number);
            break;
        }
        default: return errDescriptorMalformed;
        }
        d.put(key, std::move(v));
    }
    // Leftover bytes mean that count or a length does not describe the buffer.
    if (r.left() != 0) return errDescriptorMalformed;
    descriptor = std::move(d);
    return noErr;
}

Handle DescriptorToHandle(const HostDescriptor& descriptor) {
    const std::vector<uint8_t> bytes = EncodeDescriptor(descriptor);
    Handle h = NewHostHandle(int32_t(bytes.size()));
    if (!h) return nullptr;
    Ptr address = nullptr;
    // The address holds only while the handle is locked, so the copy sits between the two calls;
    // unlocking sets address back to null.
    HostHandleSuite()->SetLock(h, 1, &address, nullptr);
    std::memcpy(address, bytes.data(), bytes.size());
    HostHandleSuite()->SetLock(h, 0, &address, nullptr);
    return h;
}

// Decoding copies everything out of the handle's bytes, so the handle may be changed or disposed
// afterwards. It is not disposed here.
OSErr HandleToHostDescriptor(Handle h, HostDescriptor& descriptor) {
    if (!h) return errDescriptorMalformed;
    return DecodeDescriptor(HostHandleBytes(h), descriptor);
}

PSActionDescriptorProcs* HostDescriptorSuite() { return &gDescriptorSuite; }
