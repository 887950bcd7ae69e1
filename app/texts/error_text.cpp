#include "app/texts/error_text.h"

namespace app {

std::optional<std::string> user_message_for_error(base::ErrorKind kind, std::string_view text) {
  static constexpr std::string_view kDamaged =
      "이 책의 내용을 읽지 못했습니다. 파일이 손상된 것 같습니다. 서재 페이지에서 다시 받아 주세요.";
  static constexpr std::string_view kUnreachable =
      "서버에 연결하지 못했습니다. 서버가 켜져 있는지 확인하고, 이 기기의 설정에서 개인정보 보호 및 보안의 "
      "로컬 네트워크 항목에 이 앱이 허용돼 있는지도 확인한 뒤 다시 열어 주세요.";
  if (kind == base::ErrorKind::kDamagedContent) return std::string(kDamaged);
  // No code of ours fails with this sentence: it arrives inside a text from outside (a
  // server's answer carried by the failure), so only its words can tell it.
  if (text.find("로컬 네트워크 항목에 이 앱이 허용돼") != std::string_view::npos) return std::string(kUnreachable);
  return std::nullopt;
}

}  // namespace app
