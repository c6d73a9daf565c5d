#pragma once
// Global settings given values for the scope of a test: the old values come back when the guard
// goes, also when a failed assertion ends the test early, so the tests after it start as usual.
#include <functional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "engine/core/ZProperty.h"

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
    // Every setting alive now, for a test that lets other code write settings by name (a campaign
    // script, a profile): each is put back when it differs, unless it is gone by then.
    void KeepEvery()
    {
        for (ZProperty* setting = ZProperty::Head(); setting; setting = setting->NextInChain())
        {
            KeepIfAlive<ZPropertyBool>(setting) || KeepIfAlive<ZPropertyInt>(setting) ||
                KeepIfAlive<ZPropertyFloat>(setting) || KeepIfAlive<ZPropertyText>(setting);
        }
    }
    template <class Setting, class Value> void Set(Setting& setting, const Value& value)
    {
        Keep(setting);
        setting.SetValue(value);
    }

private:
    // A setting made for one test may be gone (or another in its place) when the guard goes, so it
    // is found again by address and name among the living ones first.
    template <class Typed> bool KeepIfAlive(ZProperty* setting)
    {
        Typed* typed = dynamic_cast<Typed*>(setting);
        if (!typed)
            return false;
        m_restore.push_back(
            [typed, name = std::string(setting->GetName()), old = typed->GetValue()]
            {
                for (ZProperty* alive = ZProperty::Head(); alive; alive = alive->NextInChain())
                {
                    if (alive == typed && name == alive->GetName())
                    {
                        if (!(typed->GetValue() == old))
                            typed->SetValue(old);
                        return;
                    }
                }
            });
        return true;
    }

    std::vector<std::function<void()>> m_restore;
};
