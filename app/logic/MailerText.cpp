#include "MailerText.h"

#include <array>


namespace {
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
    "Gönderen E-mail Bilgisi Geçersiz. Tek Bir E-mail Adresi Yazıp Tekrar Deneyiniz.",
    "Unknown failure.",
    "Gönderim iptal edildi.",
    "Gönderim sürüyor. İptal edilip çıkılsın mı?",
    "Göndereceğiniz E-mail Bilgisi Geçersiz. E-mail Adreslerini Kontrol Edip Tekrar Deneyiniz.",
    "Gizli Kopya E-mail Bilgisi Geçersiz. E-mail Adreslerini Kontrol Edip Tekrar Deneyiniz.",
    "The settings file \"%s\" is not a regular file: the settings start empty and the file is not written on closing.",
    "The settings file \"%s\" is larger than 1 MiB: the settings start empty and the file is not written on closing.",
    "Parola hatırlanamaz: sistemin parola deposuna ulaşılamıyor",
    "Parola deposu: ",
    "",
    "         E - Mail Gönderme Programı",
    "Host (SMTP server)",
    "Kimden",
    "Kime Gönderilecek",
    "Mailin Gönd. Adres ( BCC ) :",
    "(E-Mail adreslerini alt alta yazınız.)",
    "Mail Gönder",
    "BANKA DİSKETİ HAZIRLA",
    "Gönderilecek Dosyayı Ekleyiniz",
    ". . .",
    "Dosya nın Yeni Adı (Değiştirmek isterseniz) ",
    "( Dosya Adı Değiştirilecekse Yeni Adını Yazınız.)",
    "Konu",
    "Not , Mesaj ekleyebilirsiniz.",
    "&Ayarlar",
    "Mesaj",
    "Lbl_Mesaj",
    "Tamam",
    "Evet",
    "Hayır",
    "İptal",
    "Ayarlar",
    "Port",
    "Güvenlik",
    "Kullanıcı Adı",
    "Parola",
    "Sertifika Dosyası",
    "Yok",
    "STARTTLS",
    "SSL/TLS",
    "Sertifikalar (*.pem *.crt *.cer)",
    "Tüm dosyalar (*.*)",
    "Parola",
    " için parola:",
    "Postaci",
    "Parolayı hatırla",
};
// A text left out leaves the last entry empty.
static_assert(kUtf8Texts.back() != nullptr, "every TMailerText has its text");
}  // namespace

std::vector<std::string> SplitLines(std::string_view text) {
  std::vector<std::string> lines;
  if (text.empty()) return lines;
  // The text "a\n\n" splits into "a", "" and ""; dropping one empty piece leaves two lines, so
  // inner blank lines survive.
  for (std::string_view piece : PsText::SplitAtLineBreaks(text)) lines.emplace_back(piece);
  if (lines.back().empty()) lines.pop_back();  // a final line break adds no line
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
  static const auto texts = [] {
    std::array<std::string, kUtf8Texts.size()> all;
    for (size_t i = 0; i < kUtf8Texts.size(); ++i) all[i] = kUtf8Texts[i];
    return all;
  }();
  return texts.at(static_cast<size_t>(id));
}

std::string_view MailerTextUtf8(TMailerText id) { return kUtf8Texts.at(static_cast<size_t>(id)); }
