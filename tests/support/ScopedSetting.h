#pragma once
// Global settings given values for the scope of a test: the old values come back when the guard
// goes, also when a failed assertion ends the test early, so the tests after it start as usual.
#include <functional>
#include <type_traits>
#include <utility>
#include <vector>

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

// Several settings a test changes, step by step or in a table: each kept one is put back as it was
// when kept, the last kept first, whatever the test set it to meanwhile.
class ScopedSettings
{
public:
    template <class... Settings> explicit ScopedSettings(Settings&... settings) { (Keep(settings), ...); }
    ~ScopedSettings()
    {
        for (auto restore = m_restore.rbegin(); restore != m_restore.rend(); ++restore)
            (*restore)();
    }
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

    template <class Setting> void Keep(Setting& setting)
    {
        m_restore.push_back([&setting, old = setting.GetValue()] { setting.SetValue(old); });
    }
    template <class Setting, class Value> void Set(Setting& setting, const Value& value)
    {
        Keep(setting);
        setting.SetValue(value);
    }

private:
    std::vector<std::function<void()>> m_restore;
};
