// Action descriptors: an ordered table of typed values by four-character key,
// the descriptor suite over it, and the byte format of AsHandle.
//
// Byte format, version 1, little endian throughout:
//   "ZDSC"  u16 version  u32 count  then count entries of
//   u32 key  u8 type  payload
// with payloads boolean: u8 0|1; integer: i32; integers: u32 n, n x i32;
// unit float: u32 unit, f64. Anything else (a short or long buffer, an unknown
// version or type, a duplicate key) is errDescriptorMalformed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "HostFilterInterface.h"

enum class DescriptorType : uint8_t { Boolean = 1, Integer = 2, Integers = 3, UnitFloat = 4 };

struct DescriptorValue {
    DescriptorType type = DescriptorType::Boolean;
    bool boolean = false;
    int32_t integer = 0;
    std::vector<int32_t> integers;
    DescriptorUnitID unit = 0;
    double number = 0;

    static DescriptorValue Boolean(bool b);
    static DescriptorValue Integer(int32_t i);
    static DescriptorValue Integers(std::vector<int32_t> list);
    static DescriptorValue UnitFloat(DescriptorUnitID unit, double value);
    bool operator==(const DescriptorValue& other) const;
};

// Declared opaque in the host interface.
struct HostDescriptor {
    using Entry = std::pair<DescriptorKeyID, DescriptorValue>;
    // In the order the keys were first put; putting a key again replaces its
    // value in place.
    const std::vector<Entry>& entries() const { return entries_; }
    bool empty() const { return entries_.empty(); }
    size_t size() const { return entries_.size(); }

    const DescriptorValue* find(DescriptorKeyID key) const;
    void put(DescriptorKeyID key, DescriptorValue value);
    bool erase(DescriptorKeyID key);
    void reserve(size_t n);
    bool operator==(const HostDescriptor& other) const { return entries_ == other.entries_; }

private:
    std::vector<Entry> entries_;
    // Key to position in entries_: files and handles from outside may hold
    // many keys, and a scan per key made reading them quadratic.
    std::unordered_map<DescriptorKeyID, size_t> index_;
};

std::vector<uint8_t> EncodeDescriptor(const HostDescriptor& descriptor);
OSErr DecodeDescriptor(std::string_view bytes, HostDescriptor& descriptor);

// A new handle holding the descriptor's bytes, or null when none can be made.
Handle DescriptorToHandle(const HostDescriptor& descriptor);
OSErr HandleToHostDescriptor(Handle h, HostDescriptor& descriptor);

PSActionDescriptorProcs* HostDescriptorSuite();
