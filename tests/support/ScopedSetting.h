#pragma once
// A global setting given a value for the scope of a test: the old value comes back when the guard
// goes, also when a failed assertion ends the test early, so the tests after it start as usual.
#include <type_traits>
#include <utility>

template <class Setting> class ScopedSetting
{
public:
    using Value = std::decay_t<decltype(std::declval<Setting&>().GetValue())>;

    ScopedSetting(Setting& setting, Value value) : m_setting(setting), m_old(setting.GetValue())
    {
        setting.SetValue(value);
    }
    ~ScopedSetting() { m_setting.SetValue(m_old); }
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    Setting& m_setting;
    Value m_old;
};
