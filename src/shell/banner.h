// The framed banner and the two memory lines.
#pragma once

#include <cstdint>
#include <string_view>

#include "io/console.h"
#include "shell/version.h"

namespace sackkpr {

constexpr std::string_view kVersion = "sackkpr " SACKKPR_VERSION;
constexpr std::string_view kTitle = " sackkpr " SACKKPR_VERSION " - file box keeper for FidoNet";
// Padded to the frame, whatever the version's length.
constexpr std::string_view kDistribution = " free software ";
constexpr std::string_view kCredit = " Written by the sackkpr developers, for sysops  ";
constexpr std::string_view kYears = "  (c)2026";
constexpr size_t kBannerInner = 57;
static_assert(kTitle.size() + kDistribution.size() <= kBannerInner);
static_assert(kCredit.size() == 48 && kYears.size() == 9);

void WriteBanner(Console& console);
// "■ Init memory size : <n>b" and its line end.
void WriteInitMemory(Console& console, uint64_t free_bytes);
// "■ Done memory size : <n>b", without a line end.
void WriteDoneMemory(Console& console, uint64_t free_bytes);

}  // namespace sackkpr
