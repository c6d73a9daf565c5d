/*
 * Maps names to settings and carries text to them, from the command line or from callers that know
 * just a name. The manager starts by adopting the settings on the instance chain; later ones
 * arrive through the ZProperty constructor and leave through its destructor. The map holds plain
 * pointers, and the manager deletes only those flagged as commands. A command setting fits the
 * same interface, but setting its text splits it into words and runs a handler.
 */
#include "engine/core/ZPropertyManager.h"

#include <cstdio>
#include <cstring>

// ---------------------------------------------------------------------------------------------
// ZPropertyCommand

ZPropertyCommand::ZPropertyCommand(const char* name, ICommandListener* handler)
    : ZProperty(name, "", "", false, kCommand, kNoGroup), m_handler(handler)
{
}

bool ZPropertyCommand::SetFromText(const char* text, bool alsoDefault, bool notify)
{
    (void)alsoDefault;
    (void)notify;
    // The words stay in the member after the run for GetArguments, until the next text clears
    // them.
    m_arguments.clear();
    if (text)
    {
        // strnlen stops at the limit, so a longer text is cut there, even in the middle of a word.
        const std::string copy(text, strnlen(text, kMaxText));
        size_t i = 0;
        while (i < copy.size())
        {
            while (i < copy.size() && (copy[i] == ' ' || copy[i] == '\t'))
                ++i;
            const size_t start = i;
            while (i < copy.size() && copy[i] != ' ' && copy[i] != '\t')
                ++i;
            if (i > start)
                m_arguments.push_back(copy.substr(start, i - start));
        }
    }
    if (m_handler)
        m_handler->Execute(GetName(), m_arguments);
    // The text counts as taken even without a handler, and the handler has no way to report
    // failure here.
    return true;
}

void ZPropertyCommand::GetText(char* buffer, size_t size) const
{
    if (m_handler)
        m_handler->GetCurrentText(buffer, size);
    else if (buffer && size)
        buffer[0] = 0;
}

void ZPropertyCommand::GetDefaultText(char* buffer, size_t size) const
{
    if (buffer && size)
        buffer[0] = 0;
}

bool ZPropertyCommand::EqualsText(const char* text) const
{
    return m_handler && m_handler->EqualsText(text);
}

bool ZPropertyCommand::IsDefault() const
{
    // Without a handler the command counts as default, although EqualsText matches nothing.
    return !m_handler || m_handler->IsDefault();
}

void ZPropertyCommand::Reset(bool notify)
{
    (void)notify;
}

// ---------------------------------------------------------------------------------------------
// ZPropertyManager

ZPropertyManager::ZPropertyManager()
{
    // When two settings on the chain share a name, the one met first keeps it, since Add does not
    // replace.
    for (ZProperty* p = ZInstanceChain<ZProperty>::Head(); p; p = p->NextInChain())
        Add(p);
}

ZPropertyManager::~ZPropertyManager()
{
    // Commands are gathered first and deleted after the map is empty. Their destructor may call
    // back into Remove, which would otherwise erase entries from the map during the loop.
    std::vector<ZProperty*> owned;
    for (auto& [name, property] : m_properties)
    {
        if (property->GetFlags() & ZProperty::kCommand)
            owned.push_back(property);
    }
    m_properties.clear();
    for (ZProperty* p : owned)
        delete p;
}

bool ZPropertyManager::Add(ZProperty* property)
{
    if (!property || !property->GetName())
        return false;
    return m_properties.emplace(property->GetName(), property).second;
}

void ZPropertyManager::Remove(ZProperty* property)
{
    if (!property)
        return;
    // The pointer is compared as well as the name, so destroying a setting that lost its name to
    // an earlier one leaves the earlier one registered.
    auto it = m_properties.find(std::string_view(property->GetName()));
    if (it != m_properties.end() && it->second == property)
        m_properties.erase(it);
}

ZProperty* ZPropertyManager::Find(std::string_view name) const
{
    auto it = m_properties.find(name);
    return it == m_properties.end() ? nullptr : it->second;
}

bool ZPropertyManager::SetByName(std::string_view name, const char* text, bool alsoDefault)
{
    ZProperty* property = Find(name);
    return property && property->SetFromText(text, alsoDefault, true);
}

ZPropertyManager::NameMap ZPropertyManager::CollectGroup(uint32_t group) const
{
    NameMap result;
    for (const auto& [name, property] : m_properties)
    {
        if ((property->GetFlags() & ZProperty::kSaved) && property->GetGroup() == group)
            result.emplace(name, property);
    }
    return result;
}

void ZPropertyManager::ApplyCommandLine(const char* const* words, int count)
{
    for (int i = 0; words && i < count; ++i)
    {
        const char* word = words[i];
        // The tests run left to right, so an empty word ends at its terminator and the second
        // character is not read.
        if (!word || word[0] != '-' || word[1] != '-')
            continue;
        const char* name = word + 2;
        const char* equals = std::strchr(name, '=');
        if (!equals || equals[1] == 0)
        {
            // A bare "--name" passes the empty text: a number becomes 0, a switch false, a text
            // setting empty, and a command runs without arguments.
            SetByName(name, "", true);
            ReportSwitchWord(word, name, std::string());
            continue;
        }
        std::string value;
        const char quote = equals[1];
        if (quote == '"' || quote == '\'')
        {
            const char* start = equals + 2;
            // The search starts after the opening quote and takes the last match, so 'it's' keeps
            // its inner quote. Anything after the closing quote is dropped; without one, the rest
            // of the word is the value.
            const char* close = std::strrchr(start, quote);
            value = close ? std::string(start, close) : std::string(start);
        }
        else
        {
            value = equals + 1;
        }
        SetByName(std::string_view(name, size_t(equals - name)), value.c_str(), true);
        ReportSwitchWord(word, std::string_view(name, size_t(equals - name)), value);
    }
}

void ZPropertyManager::ReportSwitchWord(const char* word, std::string_view name, const std::string& value)
{
    // Called after the value was applied, so the message shows the resulting state. Unknown names
    // and settings that are not switches pass silently.
    const ZProperty* property = Find(name);
    if (!property || property->GetKind() != ZProperty::Kind::Bool || value == "true" || value == "false")
        return;
    // A switch reads only "true" as on. "1" or "yes" meaning off would pass unnoticed; a
    // configuration file says so too.
    if (!m_reportedWords.emplace(word).second)
        return;
    std::fprintf(stderr, "Command line: \"%s\" is neither true nor false; %s is %s\n", word,
                 property->GetName(), property->ToText().c_str());
}

ZPropertyCommand* ZPropertyManager::AddCommand(ICommandListener* handler)
{
    if (Find("give"))
        return nullptr;
    // The ZProperty constructor registers the command, so no Add is needed. The manager deletes it
    // later, but the handler is not deleted with it.
    return new ZPropertyCommand("give", handler);
}
