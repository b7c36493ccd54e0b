#include "MailerText.h"

#include <array>

#include "CodePage.h"

namespace {
bool IsTrimmed(char c) { return static_cast<unsigned char>(c) <= 32; }

constexpr std::array<const char*, static_cast<size_t>(TMailerText::Count)> kUtf8Texts = {
    "Gönderilecek Mail Server Adını Yazıp Tekrar Deneyiniz.",
    "Gönderen E-mail Bilgisi Yoktur. E-mail Adresinizi Yazıp Tekrar Deneyiniz.",
    "Göndereceğiniz E-mail Bilgisi Yoktur. E-mail Adresinizi Yazıp Tekrar Deneyiniz. ",
    "E-mail Konu Bilgisi Yoktur. E-mail Konu Bilgisini Yazıp Tekrar Deneyiniz.",
    " Mail göndermek istediğinizden emin misiniz ? ",
    "UYARI",
    "Gönderilecek Dosya Bulunamadı. Dosya Adını Kontrol Edip Tekrar Deneyiniz.",
    "Dosyanın Yeni Adı Geçersiz. Klasör Adı İçermeyen Bir Dosya Adı Yazıp Tekrar Deneyiniz.",
    "Dosya Gönderim Klasörüne Kopyalanamadı. Tekrar Deneyiniz.",
    "HATA VAR:",
    " 1_ BU MEAJI PROGRAMDAN SORUMLU KİŞİYE İLETİNİZ.",
    " 2- BU MEAJI PROGRAMDAN SORUMLU KİŞİYE İLETİNİZ.",
    "Status: ",
    "BAĞLANTI YAPILIYOR LÜTFEN BEKLEYİNİZ.",
    "Durum ...",
};
}  // namespace

std::string TrimText(std::string_view text) {
  size_t begin = 0;
  size_t end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  return std::string(text.substr(begin, end - begin));
}

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t stop = text.find_first_of("\r\n", start);
    if (stop == std::string_view::npos) {
      lines.emplace_back(text.substr(start));
      break;
    }
    lines.emplace_back(text.substr(start, stop - start));
    start = stop + 1;
    if (text[stop] == '\r' && start < text.size() && text[start] == '\n') ++start;
  }
  return lines;
}

std::string JoinLines(const std::vector<std::string>& lines, std::string_view separator) {
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) joined += separator;
    joined += lines[i];
  }
  return joined;
}

const std::string& MailerText(TMailerText id) {
  static const auto converted = [] {
    std::array<std::string, kUtf8Texts.size()> texts;
    for (size_t i = 0; i < kUtf8Texts.size(); ++i) texts[i] = Utf8ToAnsi(kUtf8Texts[i]);
    return texts;
  }();
  return converted.at(static_cast<size_t>(id));
}
