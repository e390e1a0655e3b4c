#pragma once
// What the download and the installer helper both hold a package to, with the texts they share.
#include <cstdint>

namespace melvora::updater {

inline constexpr const char* kNoSpace = "Güncelleme için diskte yeterli yer yok";
inline constexpr const char* kTooLarge = "Güncelleme paketi izin verilen boyutu aşıyor";

inline constexpr uint64_t kMaxPackageBytes = uint64_t{512} << 20;

}  // namespace melvora::updater
