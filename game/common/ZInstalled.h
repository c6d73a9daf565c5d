#pragma once
// The one way a lower floor asks a higher one: the higher floor installs its answer to an
// interface when it is made and takes it out when it goes; until then (and in tests and tools that
// install nothing) the interface's own default answers, which does nothing and returns neutral
// values. Get never returns null.
template <class Interface> class ZInstalled
{
public:
    // The installed answer, or the default one.
    static Interface* Get() { return s_installed ? s_installed : &Default(); }
    // Null restores the default. The answer is not owned.
    static void Set(Interface* answer) { s_installed = answer; }
    // Takes the answer out when it is the installed one (an object that goes leaves another's be).
    static void Remove(Interface* answer)
    {
        if (s_installed == answer)
            s_installed = nullptr;
    }

private:
    static Interface& Default()
    {
        static Interface neutral;
        return neutral;
    }
    static inline Interface* s_installed = nullptr;
};
