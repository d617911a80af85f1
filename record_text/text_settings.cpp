#include "record_text/text_settings.h"

// Locale names as the environment writes them: language[_TERRITORY][.codeset][@modifier].
// The codeset and modifier are dropped for ICU; "", "C" and "POSIX" are ICU's root locale,
// and so is any name ICU has no data for (ICU itself would fall back to the process's
// default locale, which would make the result depend on more than the name).
// Patterns: ICU's short date and medium time patterns of the locale; a run of exactly two
// 'y' outside quotes becomes one (the full year), and U+202F and U+00A0 become spaces.

#include <unicode/datefmt.h>
#include <unicode/dcfmtsym.h>
#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>
#include <unicode/ures.h>

#include <stdexcept>
#include <variant>

#include "platform/os/regional_facts.h"
#include "record_text/code_page.h"
#include "record_text/date_time_pattern.h"
#include "record_text/icu_status.h"
#include "record_text/regional_names.h"
#include "record_text/utf.h"

namespace tableclip {
namespace {

std::string_view LocalePart(std::string_view name) {
  return name.substr(0, name.find_first_of(".@"));
}

bool IsPosix(std::string_view locale) {
  return locale.empty() || locale == "C" || locale == "POSIX";
}

icu::Locale IcuLocale(std::string_view name) {
  const std::string id(LocalePart(name));
  if (IsPosix(id)) return icu::Locale::getRoot();
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* bundle = ures_open(nullptr, id.c_str(), &status);
  ures_close(bundle);
  if (status == U_USING_DEFAULT_WARNING || U_FAILURE(status)) return icu::Locale::getRoot();
  return icu::Locale(id.c_str());
}

std::string Codeset(std::string_view name) {
  if (IsPosix(LocalePart(name))) return {};
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  const std::string_view rest = name.substr(dot + 1);
  return std::string(rest.substr(0, rest.find('@')));
}

// The pattern of `created` (taken over) rewritten as the top of this file says. Throws
// std::runtime_error(missing) when ICU created no format.
std::u16string LocalPattern(icu::DateFormat* created, const char* missing) {
  const std::unique_ptr<icu::DateFormat> format(created);
  if (format == nullptr) throw std::runtime_error(missing);
  const auto* simple = dynamic_cast<const icu::SimpleDateFormat*>(format.get());
  if (simple == nullptr) throw std::runtime_error("date format without a pattern");
  icu::UnicodeString icu_pattern;
  simple->toPattern(icu_pattern);
  const std::u16string_view pattern(icu_pattern.getBuffer(),
                                    static_cast<std::size_t>(icu_pattern.length()));
  std::u16string result;
  bool quoted = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char16_t c = pattern[i];
    if (c == u'\'') quoted = !quoted;  // '' toggles twice and so changes nothing
    if (!quoted && c == u'y') {
      std::size_t end = i;
      while (end < pattern.size() && pattern[end] == u'y') ++end;
      result.append(end - i == 2 ? 1 : end - i, u'y');
      i = end - 1;
      continue;
    }
    result += (c == u'\u202F' || c == u'\u00A0') ? u' ' : c;
  }
  return result;
}

// Formats that stand in for the locale's: ICU patterns and the decimal separator, each
// "" for the locale's own.
struct OwnFormats {
  std::u16string short_date;
  std::u16string long_time;
  std::u16string decimal_separator;
};

class IcuTextSettings final : public TextSettings {
 public:
  IcuTextSettings(const icu::Locale& time, const icu::Locale& numeric, std::string_view codeset,
                  const OwnFormats& own = {})
      : short_date_(own.short_date.empty() ? DatePattern(time) : own.short_date, time.getName()),
        long_time_(own.long_time.empty() ? TimePattern(time) : own.long_time, time.getName()),
        code_page_(codeset) {
    char16_t separator = own.decimal_separator.empty() ? 0 : own.decimal_separator[0];
    if (separator == 0) {
      UErrorCode status = U_ZERO_ERROR;
      const icu::DecimalFormatSymbols symbols(numeric, status);
      CheckIcuStatus(status, "number symbols");
      separator = symbols.getConstSymbol(icu::DecimalFormatSymbols::kDecimalSeparatorSymbol)[0];
    }
    // The separator's first code unit, as the other platform's one-character setting holds it.
    separator_.clear();
    AppendUtf16AsUtf8(std::u16string_view(&separator, 1), separator_);
    code_page_is_utf8_ = code_page_.IsUtf8();
  }

  std::string_view DecimalSeparator() const override { return separator_; }
  std::string CodePageName() const override { return code_page_.Name(); }

  void AppendShortDate(int year, int month, int day, std::string& out) const override {
    short_date_.Append({.year = year, .month = month, .day = day}, out);
  }
  void AppendLongTime(int hour, int minute, int second, std::string& out) const override {
    long_time_.Append({.hour = hour, .minute = minute, .second = second}, out);
  }
  void AppendWidened(std::string_view bytes, std::string& out) const override {
    code_page_.AppendWidened(bytes, out);
  }
  void AppendTransliterated(std::string_view utf8, std::string& out) const override {
    code_page_.AppendTransliterated(utf8, out);
  }

 private:
  static std::u16string DatePattern(const icu::Locale& locale) {
    return LocalPattern(icu::DateFormat::createDateInstance(icu::DateFormat::kShort, locale),
                        "no short date format");
  }
  static std::u16string TimePattern(const icu::Locale& locale) {
    return LocalPattern(icu::DateFormat::createTimeInstance(icu::DateFormat::kMedium, locale),
                        "no medium time format");
  }

  DateTimePattern short_date_;
  DateTimePattern long_time_;
  CodePage code_page_;
  std::string separator_ = ".";
};

// The first of LC_ALL, the category's variable and LANG that is set.
std::string_view LocaleOfCategory(const LocaleVariables& variables, const std::string& category) {
  for (const std::string* value : {&variables.lc_all, &category, &variables.lang}) {
    if (!value->empty()) return *value;
  }
  return {};
}

std::unique_ptr<TextSettings> ForFacts(const LocaleVariables& variables) {
  return TextSettings::ForLocales(LocaleOfCategory(variables, variables.lc_time),
                                  LocaleOfCategory(variables, variables.lc_numeric),
                                  LocaleOfCategory(variables, variables.lc_ctype));
}

std::unique_ptr<TextSettings> ForFacts(const RegionalSettings& settings) {
  return TextSettings::ForRegionalSettings(settings);
}

}  // namespace

std::unique_ptr<TextSettings> TextSettings::ForRegionalSettings(const RegionalSettings& settings) {
  const icu::Locale locale = IcuLocale(LocaleOfWindowsName(settings.locale_name));
  const std::string codeset = CodesetOfCodePage(settings.code_page);
  return std::make_unique<IcuTextSettings>(
      locale, locale, codeset,
      OwnFormats{.short_date = IcuPatternOfPicture(settings.short_date),
                 .long_time = IcuPatternOfPicture(settings.long_time),
                 .decimal_separator = settings.decimal_separator});
}

const TextSettings& TextSettings::Current() {
  static const std::unique_ptr<TextSettings> current = FromEnvironment();
  return *current;
}

std::unique_ptr<TextSettings> TextSettings::FromEnvironment() {
  return std::visit([](const auto& facts) { return ForFacts(facts); }, ReadRegionalFacts());
}

std::unique_ptr<TextSettings> TextSettings::ForLocales(std::string_view time_locale,
                                                       std::string_view numeric_locale,
                                                       std::string_view code_page_locale) {
  return std::make_unique<IcuTextSettings>(IcuLocale(time_locale), IcuLocale(numeric_locale),
                                           Codeset(code_page_locale));
}

}  // namespace tableclip
