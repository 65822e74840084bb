#pragma once

#include "core/MeetingLanguage.h"

#include <QLocale>
#include <QString>

#include <functional>

namespace daloro::LanguageFont {

// The face for text in a language written with Han characters. Chinese (Simplified and
// Traditional), Japanese and Korean share many code points but draw them in different forms (直,
// 骨, 关), and a text carries no language of its own: fontconfig's first CJK fallback would draw
// every one of them in the forms of one language. Views give each text whose language is known the
// family that draws that language's forms.
//
// The Noto Sans CJK family (fonts-noto-cjk) for `locale`: SC for Chinese in the Simplified script or
// where the locale names none but the region writes Simplified (mainland China, Singapore), TC for
// the Traditional script (HK for Hong Kong and Macao), JP for Japanese, KR for Korean. Empty for
// every other language, and where that family is not installed: the view's own face then draws the
// text, with fontconfig's fallback for characters it lacks. `installed` says whether a family is
// there (QFontDatabase by default, which needs the QGuiApplication; its answers are kept).
[[nodiscard]] QString family(const QLocale &locale,
                             const std::function<bool(const QString &)> &installed = {});
// The family for a meeting language (as localeLanguage builds its locale: Chinese is Simplified).
[[nodiscard]] QString family(MeetingLanguage language);

} // namespace daloro::LanguageFont
