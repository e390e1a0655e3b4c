#pragma once
// The user's secret store: one text secret per account name of this application.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace melvora::session {

inline constexpr std::string_view kAccessAccount = "auth_token";
inline constexpr std::string_view kRefreshAccount = "refresh_token";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // The secret, or nothing: a missing item and an unreachable or locked store read alike.
  virtual std::optional<std::string> read(std::string_view account) = 0;
  // Creates or replaces the item. Fails with "Keychain erişilemedi: {}" when the entry can't be
  // formed and "Token kaydedilemedi: {}" when the store refuses it.
  virtual Status write(std::string_view account, std::string_view secret) = 0;
  // A missing item counts as removed. Fails with "Keychain erişilemedi: {}" or "Token silinemedi:
  // {}".
  virtual Status remove(std::string_view account) = 0;
};

// The freedesktop Secret Service through libsecret. Items are generic secrets in the default
// collection with the attributes service, username, target and application. Safe from any thread.
class LibsecretStore final : public SecretStore {
 public:
  // `service` is the bundle identifier in production.
  explicit LibsecretStore(std::string service, std::string target = "default");

  std::optional<std::string> read(std::string_view account) override;
  Status write(std::string_view account, std::string_view secret) override;
  Status remove(std::string_view account) override;

  // "auth_token@com.ostrana.korvanex:default (libsecret v0.20.5)"
  std::string label_for(std::string_view account) const;

  static constexpr std::string_view kApplicationMarker = "libsecret";

 private:
  std::string service_;
  std::string target_;
};

}  // namespace melvora::session
