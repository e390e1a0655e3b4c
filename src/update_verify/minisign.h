#pragma once
// Minisign verification with libsodium: Ed25519 over the BLAKE2b-512 hash of the file (the
// prehashed "ED" form), plus the global signature that binds the trusted comment.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace melvora::updater {

// The texts a refused package shows; the UI shows them as they are.
inline constexpr const char* kNoKey = "Güncelleme doğrulama anahtarı yapılandırılmamış";
inline constexpr const char* kBadKey = "Güncelleme doğrulama anahtarı geçersiz";
inline constexpr const char* kNoSignature = "Güncelleme paketinin imzası yok";
inline constexpr const char* kBadSignature = "Güncelleme paketinin imzası okunamadı";
inline constexpr const char* kLegacySignature =
    "Güncelleme paketinin imza biçimi desteklenmiyor (önceden özetlenmiş imza gerekli)";
inline constexpr const char* kWrongKeyId = "Güncelleme paketi tanınmayan bir anahtarla imzalanmış";
inline constexpr const char* kTampered = "Güncelleme paketi doğrulanamadı: paket değiştirilmiş ya da bozuk";
inline constexpr const char* kTrustedComment = "Güncelleme paketinin imza açıklaması doğrulanamadı";
inline constexpr const char* kPackageMissing = "Güncelleme paketi bulunamadı";
inline constexpr const char* kNotThisRelease = "Güncelleme paketinin imzası sunulan sürüme ait değil";

struct PublicKey {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 32> key{};
};

struct Signature {
  std::array<uint8_t, 8> key_id{};
  std::array<uint8_t, 64> signature{};
  std::string trusted_comment;  // without the "trusted comment: " prefix
  std::array<uint8_t, 64> global_signature{};
};

// The setting's form: Base64 of the whole public-key file (comment line with the key id, key
// line). The key id in the comment must match the key's own.
Result<PublicKey> parse_public_key(std::string_view setting);
// The key line alone (what `minisign -P` takes).
Result<PublicKey> parse_public_key_line(std::string_view line);

// The text of a ".minisig" file.
Result<Signature> parse_signature(std::string_view text);

// Hex of the key id as minisign prints it (most significant byte first).
std::string key_id_hex(const std::array<uint8_t, 8>& id);

// A field of a trusted comment: tab-separated "name:value" pairs, as minisign writes them
// ("timestamp:…\tfile:…"); our releases add "version:…". Nothing when the field is absent.
std::optional<std::string> trusted_comment_field(std::string_view comment, std::string_view name);

// The signature names this release: its trusted comment holds "version:{version}" and
// "file:{file_name}". Only the signed comment binds a package to the version it is offered as.
Status check_release(const Signature& signature, std::string_view version, std::string_view file_name);

// Verifies `file` against the signature text with the key; nothing is trusted before this passes.
Status verify_file(const std::filesystem::path& file, std::string_view signature_text, const PublicKey& key);

}  // namespace melvora::updater
