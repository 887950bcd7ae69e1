#include "app/texts/error_text.h"

#include <array>

namespace app {

std::optional<std::string> user_message_for_error(std::string_view text) {
  struct Row {
    std::array<std::string_view, 2> patterns;
    std::string_view message;
  };
  static constexpr Row kRows[] = {
      {{"no data after filtering", "resource truncated"},
       "이 책의 내용을 읽지 못했습니다. 파일이 손상된 것 같습니다. 서재 페이지에서 다시 받아 주세요."},
      {{"로컬 네트워크 항목에 이 앱이 허용돼", ""},
       "서버에 연결하지 못했습니다. 서버가 켜져 있는지 확인하고, 이 기기의 설정에서 개인정보 보호 및 보안의 "
       "로컬 네트워크 항목에 이 앱이 허용돼 있는지도 확인한 뒤 다시 열어 주세요."},
  };
  for (const Row& row : kRows) {
    for (std::string_view p : row.patterns) {
      if (!p.empty() && text.find(p) != std::string_view::npos) return std::string(row.message);
    }
  }
  return std::nullopt;
}

}  // namespace app
