/*
 * Turns setting text into typed values and back, and keeps a current and a default value for each
 * setting. Incoming text runs from SetFromText through ParseValue, Clamp and storage to the
 * listeners; outgoing values run through FormatValue and CopyText. A setting reports itself to the
 * manager when one exists, and otherwise waits on the instance chain until the manager is built.
 * The template methods are defined here, so other files depend on the four instantiations at the
 * end.
 */
#include "engine/core/ZProperty.h"

#include "engine/core/ZPropertyManager.h"
#include "engine/core/ZUtil.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <system_error>

namespace
{
bool IsBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

void CopyText(const std::string& text, char* buffer, size_t size)
{
    if (!buffer || size == 0)
        return;
    // One byte is kept for the terminator: a 300-character text in a 256-byte buffer keeps 255
    // characters and the zero.
    const size_t n = text.size() < size - 1 ? text.size() : size - 1;
    std::memcpy(buffer, text.data(), n);
    buffer[n] = 0;
}

template <class T> std::string FormatValue(const T& value)
{
    if constexpr (std::same_as<T, bool>)
        return value ? "true" : "false";
    else if constexpr (std::same_as<T, int32_t>)
        return std::to_string(value);
    else if constexpr (std::same_as<T, float>)
        return FormatSettingFloat(value);
    else
        return value;
}

// Bool and text accept every input, null included, so a false result can come from the two number
// kinds alone.
template <class T> bool ParseValue(const char* text, T* value)
{
    if constexpr (std::same_as<T, bool>)
    {
        *value = ParseSettingBool(text);
        return true;
    }
    else if constexpr (std::same_as<T, int32_t>)
        return ParseSettingInt(text, value);
    else if constexpr (std::same_as<T, float>)
        return ParseSettingFloat(text, value);
    else
    {
        *value = text ? text : "";
        return true;
    }
}
} // namespace

// ---------------------------------------------------------------------------------------------
// Text forms

bool ParseSettingBool(const char* text)
{
    return text && std::strcmp(text, "true") == 0;
}

bool ParseSettingInt(const char* text, int32_t* value)
{
    if (!text || !*text)
    {
        *value = 0;
        return true;
    }
    // The text is not empty here, so index 1 is at worst the terminator. This test comes before
    // blanks are skipped: "0x1F" gives 31, while " 0x1F" goes the decimal way and stops at the x
    // with 0.
    if (text[1] == 'x')
    {
        int digits = 0;
        const uint32_t v = ParseHexColor(text + 2, &digits);
        if (digits == 0)
            return false;
        *value = int32_t(v);
        return true;
    }
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    // At least one digit is required, but whatever follows the digits is ignored: "12abc" reads as
    // 12.
    if (*p < '0' || *p > '9')
        return false;
    int64_t magnitude = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
    {
        // Growth stops once the magnitude passes 2^32, so it peaks at 42949672969, which fits
        // int64 and still lies beyond both int32 limits. The loop goes on consuming digits, and
        // the saturation below picks the limit by sign.
        if (magnitude <= int64_t(1) << 32)
            magnitude = magnitude * 10 + (*p - '0');
    }
    const int64_t v = negative ? -magnitude : magnitude;
    if (v > std::numeric_limits<int32_t>::max())
        *value = std::numeric_limits<int32_t>::max();
    else if (v < std::numeric_limits<int32_t>::min())
        *value = std::numeric_limits<int32_t>::min();
    else
        *value = int32_t(v);
    return true;
}

bool ParseSettingFloat(const char* text, float* value)
{
    if (!text || !*text)
    {
        *value = 0.0f;
        return true;
    }
    const char* p = text;
    while (IsBlank(*p))
        ++p;
    // from_chars takes a minus but no plus, so a plus is skipped here. In "+-5" it stays, which
    // makes the parse fail instead of yielding -5.
    if (*p == '+' && p[1] != '-')
        ++p;
    double d = 0.0;
    const char* end = p + std::strlen(p);
    const std::from_chars_result r = std::from_chars(p, end, d, std::chars_format::general);
    if (r.ec == std::errc::invalid_argument)
        return false;
    if (r.ec == std::errc::result_out_of_range)
    {
        // Too large keeps its sign as infinity (clamped later); too small is zero.
        const char* e = p;
        // from_chars leaves d untouched when out of range, so the sign of the exponent decides.
        // For "-1e400" the scan stops at e, the next character is not a minus, and the result is
        // negative infinity; "1e-400" gives 0.
        while (e < r.ptr && *e != 'e' && *e != 'E')
            ++e;
        const bool tiny = e + 1 < r.ptr && e[1] == '-';
        d = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        if (*p == '-')
            d = -d;
    }
    // from_chars accepts "nan", and a NaN would pass through Clamp because both of its comparisons
    // are false.
    if (std::isnan(d))
        return false;
    *value = float(d);
    return true;
}

std::string FormatSettingFloat(float value)
{
    // The distance is measured to the truncated value, not the nearest one. 2.5 gives 25 and
    // distance 0, hence "2.5"; 0.7f gives about 6.9999999, truncated to 6, distance nearly 1,
    // hence eight decimals and "0.69999999".
    const double y = double(value) * 10.0;
    const double n = std::trunc(y);
    const float d = float(std::fabs(n - y));
    const int precision = d < 0.001220703125f ? 1 : 8;
    // The largest float has 39 integer digits, so sign, point and eight decimals bring it to 49
    // characters, and the conversion cannot run out of room.
    char buffer[400];
    const std::to_chars_result r =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
    return std::string(buffer, r.ptr);
}

// ---------------------------------------------------------------------------------------------
// ZProperty

ZProperty::ZProperty(const char* name, const char* label, const char* description, bool clamp, uint32_t flags,
                     uint32_t group)
    : m_name(name ? name : ""), m_description(description ? description : ""), m_label(label ? label : ""),
      m_group(group), m_flags(flags), m_clamp(clamp ? 1 : 0)
{
    // The derived object is not built yet, so Add must not call virtual methods on it; it reads
    // just the name, which is already set.
    if (ZPropertyManager* manager = ZPropertyManager::PeekInstance())
        manager->Add(this);
}

ZProperty::~ZProperty()
{
    if (ZPropertyManager* manager = ZPropertyManager::PeekInstance())
        manager->Remove(this);
}

std::string ZProperty::ToText() const
{
    // Text values skip the 256-byte buffer, which would cut them at 255 characters. The cast
    // relies on Kind::Text being reported by ZPropertyText alone.
    if (GetKind() == Kind::Text)
        return static_cast<const ZPropertyText*>(this)->GetValue();
    char buffer[256];
    GetText(buffer, sizeof buffer);
    return buffer;
}

std::string ZProperty::DefaultToText() const
{
    if (GetKind() == Kind::Text)
        return static_cast<const ZPropertyText*>(this)->GetDefault();
    char buffer[256];
    GetDefaultText(buffer, sizeof buffer);
    return buffer;
}

void ZProperty::NotifyChanged()
{
    Deliver([this](IPropertyListener* listener) { listener->OnPropertyChanged(this); });
}

// ---------------------------------------------------------------------------------------------
// ZPropertyTempl

template <ZPropertyValue T> T ZPropertyTempl<T>::Clamp(const T& value) const
{
    if constexpr (std::same_as<T, std::string>)
        return value;
    else
    {
        if (!m_clamp)
            return value;
        T v = value;
        // The maximum is applied last, so it wins if the range is ever reversed.
        if (v < m_minimum)
            v = m_minimum;
        if (v > m_maximum)
            v = m_maximum;
        return v;
    }
}

template <ZPropertyValue T>
bool ZPropertyTempl<T>::SetFromText(const char* text, bool alsoDefault, bool notify)
{
    T value{};
    if (!ParseValue(text, &value))
        return false;
    // Parsing went into a local, so a rejected text has not touched the current value. Listeners
    // run even if the stored value is the same as before.
    m_current = Clamp(value);
    if (notify)
        NotifyChanged();
    // Copied after the listeners ran: if one of them stored another value, that one becomes the
    // default.
    if (alsoDefault)
        m_default = m_current;
    return true;
}

template <ZPropertyValue T> void ZPropertyTempl<T>::GetText(char* buffer, size_t size) const
{
    CopyText(FormatValue(m_current), buffer, size);
}

template <ZPropertyValue T> void ZPropertyTempl<T>::GetDefaultText(char* buffer, size_t size) const
{
    CopyText(FormatValue(m_default), buffer, size);
}

template <ZPropertyValue T> bool ZPropertyTempl<T>::EqualsText(const char* text) const
{
    if constexpr (std::same_as<T, std::string>)
        return m_current == (text ? text : "");
    else
    {
        // The parsed value is not clamped: with a maximum of 800, the text "900" stores 800 but
        // does not equal it.
        T value{};
        return ParseValue(text, &value) && value == m_current;
    }
}

template <ZPropertyValue T> void ZPropertyTempl<T>::Reset(bool notify)
{
    // The default goes back as it stands, without clamping, even if it was constructed outside the
    // range.
    m_current = m_default;
    if (notify)
        NotifyChanged();
}

template <ZPropertyValue T> ZProperty::Kind ZPropertyTempl<T>::GetKind() const
{
    if constexpr (std::same_as<T, bool>)
        return Kind::Bool;
    else if constexpr (std::same_as<T, int32_t>)
        return Kind::Int;
    else if constexpr (std::same_as<T, float>)
        return Kind::Float;
    else
        return Kind::Text;
}

template <ZPropertyValue T> void ZPropertyTempl<T>::SetValue(const T& value)
{
    m_current = Clamp(value);
    NotifyChanged();
}

// These match the extern declarations in the header. A further value type needs both lines, a
// place in the ZPropertyValue concept, and branches in ParseValue, FormatValue and GetKind.
template class ZPropertyTempl<bool>;
template class ZPropertyTempl<int32_t>;
template class ZPropertyTempl<float>;
template class ZPropertyTempl<std::string>;
