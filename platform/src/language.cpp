#include <algorithm>
#include <cctype>
#include <string>

#include "platform/system.h"

namespace tolve::platform {
namespace {

struct Entry {
  std::string_view name;
  std::uint16_t id;
};

// Windows language identifiers of language and region pairs whose identifier is not the
// language's main one (or which are worth naming), sorted by name.
constexpr Entry kByRegion[] = {
    {"ar_AE", 0x3801}, {"ar_BH", 0x3C01}, {"ar_DZ", 0x1401}, {"ar_EG", 0x0C01},
    {"ar_IQ", 0x0801}, {"ar_JO", 0x2C01}, {"ar_KW", 0x3401}, {"ar_LB", 0x3001},
    {"ar_LY", 0x1001}, {"ar_MA", 0x1801}, {"ar_OM", 0x2001}, {"ar_QA", 0x4001},
    {"ar_SA", 0x0401}, {"ar_SY", 0x2801}, {"ar_TN", 0x1C01}, {"ar_YE", 0x2401},
    {"de_AT", 0x0C07}, {"de_CH", 0x0807}, {"de_DE", 0x0407}, {"de_LU", 0x1007},
    {"en_AU", 0x0C09}, {"en_CA", 0x1009}, {"en_GB", 0x0809}, {"en_IE", 0x1809},
    {"en_IN", 0x4009}, {"en_NZ", 0x1409}, {"en_US", 0x0409}, {"en_ZA", 0x1C09},
    {"es_AR", 0x2C0A}, {"es_ES", 0x0C0A}, {"es_MX", 0x080A}, {"fa_IR", 0x0429},
    {"fr_BE", 0x080C}, {"fr_CA", 0x0C0C}, {"fr_CH", 0x100C}, {"fr_FR", 0x040C},
    {"it_CH", 0x0810}, {"nl_BE", 0x0813}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816},
    {"zh_CN", 0x0804}, {"zh_HK", 0x0C04}, {"zh_SG", 0x1004}, {"zh_TW", 0x0404},
};

// The main identifier of each language, sorted by name.
constexpr Entry kByLanguage[] = {
    {"ar", 0x0401}, {"az", 0x042C}, {"ckb", 0x0492}, {"cs", 0x0405}, {"da", 0x0406},
    {"de", 0x0407}, {"el", 0x0408}, {"en", 0x0409}, {"es", 0x0C0A}, {"fa", 0x0429},
    {"fi", 0x040B}, {"fr", 0x040C}, {"he", 0x040D}, {"hi", 0x0439}, {"hu", 0x040E},
    {"hy", 0x042B}, {"id", 0x0421}, {"it", 0x0410}, {"ja", 0x0411}, {"ka", 0x0437},
    {"kk", 0x043F}, {"ko", 0x0412}, {"ku", 0x0492}, {"nb", 0x0414}, {"nl", 0x0413},
    {"pl", 0x0415}, {"ps", 0x0463}, {"pt", 0x0416}, {"ro", 0x0418}, {"ru", 0x0419},
    {"sv", 0x041D}, {"tg", 0x0428}, {"tr", 0x041F}, {"uk", 0x0422}, {"ur", 0x0420},
    {"uz", 0x0443}, {"zh", 0x0804},
};

constexpr std::uint16_t kEnglishUnitedStates = 0x0409;

template <std::size_t N>
const Entry* find(const Entry (&table)[N], std::string_view name) {
  auto it = std::lower_bound(std::begin(table), std::end(table), name,
                             [](const Entry& e, std::string_view n) { return e.name < n; });
  return it != std::end(table) && it->name == name ? it : nullptr;
}

}  // namespace

std::uint16_t language_id_for_locale(std::string_view locale_name) {
  // language[_territory][.codeset][@modifier]
  std::string_view base = locale_name.substr(0, locale_name.find_first_of(".@"));
  auto sep = base.find_first_of("_-");
  std::string language(base.substr(0, sep));
  std::string territory(sep == std::string_view::npos ? std::string_view() : base.substr(sep + 1));
  for (char& c : language) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  for (char& c : territory) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

  if (!territory.empty()) {
    if (const Entry* e = find(kByRegion, language + "_" + territory)) return e->id;
  }
  if (const Entry* e = find(kByLanguage, language)) return e->id;
  return kEnglishUnitedStates;
}

}  // namespace tolve::platform
