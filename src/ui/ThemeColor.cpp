#include "ui/ThemeColor.h"

#include <QPalette>

#include <cstdint>
#include <limits>
#include <optional>

namespace daloro {

namespace {

constexpr uint64_t kPaletteSize = ThemeColor::speakerPalette.size();
constexpr uint64_t kMicrophoneShift = 4;

// The magnitude of the label read as a whole signed decimal number ("+7", "-3", "12"), or nothing
// when the label is not one or its value does not fit a signed 64-bit integer. Accumulated
// unsigned, so the most negative value (whose magnitude has no signed form) needs no special case.
std::optional<uint64_t> decimalMagnitude(QStringView label)
{
    qsizetype i = 0;
    bool negative = false;
    if (i < label.size() && (label[i] == u'+' || label[i] == u'-')) {
        negative = label[i] == u'-';
        ++i;
    }
    if (i == label.size())
        return std::nullopt;
    const uint64_t limit = negative ? uint64_t{1} << 63 : uint64_t(std::numeric_limits<int64_t>::max());
    uint64_t value = 0;
    for (; i < label.size(); ++i) {
        const char16_t c = label[i].unicode();
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const uint64_t digit = c - u'0';
        if (value > (limit - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

// The sum of the label's code points, wrapping in 64 bits, read as a signed number; then its
// magnitude, taken in unsigned arithmetic so that no value overflows.
uint64_t codePointSumMagnitude(QStringView label)
{
    uint64_t sum = 0;
    for (const char32_t cp : label.toUcs4())
        sum += cp;
    const auto asSigned = static_cast<int64_t>(sum);
    return asSigned < 0 ? uint64_t{0} - sum : sum;
}

} // namespace

ThemeColor::Appearance ThemeColor::appearanceOf(const QPalette &palette)
{
    const int text = palette.color(QPalette::Active, QPalette::WindowText).lightness();
    const int window = palette.color(QPalette::Active, QPalette::Window).lightness();
    return text > window ? Appearance::dark : Appearance::light;
}

QColor ThemeColor::color(const QPalette &palette) const
{
    return color(appearanceOf(palette));
}

ThemeColor ThemeColor::speakerColor(QStringView label, AudioSource source)
{
    const std::optional<uint64_t> number = decimalMagnitude(label);
    const uint64_t magnitude = number ? *number : codePointSumMagnitude(label);
    // Reduce first: the magnitude may be 2^63 or close to the top, where adding the shift would
    // wrap around and pick a different colour.
    const uint64_t shift = source == AudioSource::me ? kMicrophoneShift : 0;
    return speakerPalette[static_cast<size_t>((magnitude % kPaletteSize + shift) % kPaletteSize)];
}

ThemeColor ThemeColor::sourceColor(AudioSource source)
{
    return speakerPalette[source == AudioSource::me ? 0 : 6];
}

} // namespace daloro
