// What the formats' readers and writers share; not for callers of ImageFile.h.
#pragma once

#include "ImageFile.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace imagefile {

// Sets error to "path: what (detail)" on one line; answers false.
bool Fail(std::string& error, const std::string& path, const std::string& what,
          const std::string& detail = {});

int32_t ColorChannelsOf(ImageColorMode mode);
const char* ModeName(ImageColorMode mode);

// The system's text for a failed write; a full disk says so plainly.
std::string WriteErrorText(int code);

// Writes all of data; false with the errno in failure (ENOSPC for a write
// that takes nothing), keeping the first failure's.
bool WriteAll(int fd, const void* data, size_t size, int& failure);

// Bytes the image needs in memory: its pixels and, at 16 bits, the file's own samples.
uint64_t StoreBytes(uint64_t width, uint64_t height, uint64_t channels, uint64_t bits);

// Refuses (message in error) an image of the declared size that exceeds the
// budget, or that needs more decoded bytes than the file's data can yield
// at the codec's largest expansion ratio.
bool CheckDeclaredSize(const std::string& path, const HostImage& image, uint64_t memoryBudget,
                       uint64_t rawBytes, uint64_t dataBytes, uint64_t maxRatio,
                       std::string& error);

// The pixel store's capacity, reserved without touching it: pages are only
// used as rows arrive, so a truncated file costs what it held.
bool ReserveStore(HostImage& image, std::string& error, const std::string& path);

// After the file's samples fill image.pixels rows [first, first + rows):
// keep the 16-bit ones and convert the rows to the host's convention.
void FinishRows(HostImage& image, int32_t first, int32_t rows, bool minIsWhite);

}  // namespace imagefile
