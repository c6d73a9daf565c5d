/*
 * Loads key-to-text pairs from XML and serves them by key out of pooled memory. LoadXml reads the
 * whole file, lets the expat callbacks build a separate LoadState, and swaps the result in only
 * after a clean parse. Lookups hand out raw pointers into the pool's blocks, so replaced texts and
 * the blocks of earlier loads stay allocated until the table is destroyed. The lock covers the
 * entries and the pool; reading and parsing run outside it.
 */
#include "engine/resource/ZStringTable.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <expat.h>

#include "engine/core/ZAllocBase.h"
#include "engine/fs/ZFile.h"
#include "engine/resource/ZXMLGuard.h"

namespace
{
// A strings file is a few hundred kilobytes; anything far larger is not one.
constexpr int64_t kMaxXmlSize = 64 * 1024 * 1024;
} // namespace

// ---------------------------------------------------------------------------------------------
// Pool

char* ZStringTable::Pool::Copy(const char* text, size_t length)
{
    // One byte more for the terminator: a text of 262143 bytes still fits a normal block of
    // 0x40000, and one byte longer takes its own.
    const size_t need = length + 1;
    char* target = nullptr;
    if (need > kPoolSize)
    {
        // A text that fills a block on its own gets one, and the current block stays in use.
        target = static_cast<char*>(GetAllocHook()->Alloc(need));
        if (!target)
            return nullptr;
        m_blocks.push_back(target);
    }
    else
    {
        // A fresh pool has both pointers null, so the room is 0 and the first text makes a block.
        // The tail of the old block is given up: with 100 bytes left, a need of 101 starts a new
        // one.
        if (size_t(m_end - m_write) < need && !Grow(kPoolSize))
            return nullptr;
        target = m_write;
        m_write += need;
    }
    // strnlen never looks past `length`, so the source needs no terminator. A null text yields a
    // copy of zeros.
    const size_t copied = text ? strnlen(text, length) : 0;
    if (copied)
        std::memcpy(target, text, copied);
    std::memset(target + copied, 0, need - copied);
    return target;
}

bool ZStringTable::Pool::Grow(size_t size)
{
    char* block = static_cast<char*>(GetAllocHook()->Alloc(size));
    if (!block)
        return false;
    m_blocks.push_back(block);
    m_write = block;
    m_end = block + size;
    return true;
}

void ZStringTable::Pool::Adopt(Pool& other)
{
    // This pool's write position stays as it was: later texts go on filling its own current block,
    // and the unused tail of an adopted block is not written to.
    m_blocks.insert(m_blocks.end(), other.m_blocks.begin(), other.m_blocks.end());
    // The other pool's destructor would otherwise free blocks that now belong here.
    other.m_blocks.clear();
    other.m_write = other.m_end = nullptr;
}

void ZStringTable::Pool::Release()
{
    for (char* block : m_blocks)
        GetAllocHook()->Free(block);
    m_blocks.clear();
    m_write = m_end = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Loading

void ZStringTable::LoadState::File(const std::string& key, const char* text, size_t length)
{
    const char* copy = pool.Copy(text, length);
    if (!copy)
    {
        // The callbacks have no return value to report failure with, so the flag waits for
        // LoadXml, which then rejects the whole file.
        outOfMemory = true;
        return;
    }
    // When a key occurs twice in a file the later text wins; the earlier copy stays in the pool
    // unused.
    entries.insert_or_assign(key, copy);
}

void ZStringTable::OnStartElement(void* user, const char* name, const char** attributes)
{
    (void)name;
    auto* state = static_cast<LoadState*>(user);
    const char* key = nullptr;
    const char* value = nullptr;
    // Expat passes names and values alternately, ended by a null name, hence the step of 2.
    for (int i = 0; attributes && attributes[i]; i += 2)
    {
        if (std::strcmp(attributes[i], "key") == 0)
            key = attributes[i + 1];
        else if (std::strcmp(attributes[i], "value") == 0)
            value = attributes[i + 1];
    }
    // The attribute buffers are expat's and gone after this call: the key is kept as a copy.
    if (key)
        state->keys.emplace_back(key);
    // Pushed for keyless elements too, so that each end tag pops exactly one flag. With a keyless
    // element inside one keyed "x", the flags are true, false; closing the inner one pops only its
    // flag and leaves "x" in force.
    state->ownsKey.push_back(key != nullptr);
    // A "value" only counts on an element that names its own key.
    if (key && value)
        state->File(state->keys.back(), value, std::strlen(value));
}

void ZStringTable::OnEndElement(void* user, const char* name)
{
    (void)name;
    auto* state = static_cast<LoadState*>(user);
    if (state->ownsKey.empty())
        return;
    if (state->ownsKey.back() && !state->keys.empty())
        state->keys.pop_back();
    state->ownsKey.pop_back();
}

void ZStringTable::OnCharacterData(void* user, const char* text, int length)
{
    auto* state = static_cast<LoadState*>(user);
    // Expat hands one CDATA section over in several pieces (at every line break): they are joined.
    if (state->inCData && length > 0)
        state->cdata.append(text, size_t(length));
}

void ZStringTable::OnStartCData(void* user)
{
    auto* state = static_cast<LoadState*>(user);
    state->inCData = true;
    state->cdata.clear();
}

void ZStringTable::OnEndCData(void* user)
{
    auto* state = static_cast<LoadState*>(user);
    state->inCData = false;
    // Filed under the nearest enclosing element's key; a section outside any keyed element is dropped.
    if (!state->keys.empty())
        state->File(state->keys.back(), state->cdata.data(), state->cdata.size());
    state->cdata.clear();
}

uint32_t ZStringTable::LoadXml(IFile* file)
{
    m_lastError.clear();
    if (!file)
    {
        m_lastError = "no file";
        return 1;
    }
    // A file the caller had already opened is left open on return.
    const bool openedHere = !file->IsOpen();
    if (openedHere && file->Open() != 0)
    {
        m_lastError = "cannot be opened";
        return 1;
    }
    const int64_t size = file->GetSize();
    std::vector<char> buffer;
    // Checked before the resize: a negative size would become a huge one in the cast. The upper
    // limit also keeps the length within the int that Parse takes.
    if (size < 0 || size > kMaxXmlSize)
        m_lastError = "cannot be read";
    else
    {
        buffer.resize(size_t(size));
        if (size > 0 && file->ReadAll(buffer.data()) != 0)
            m_lastError = "cannot be read";
    }
    // Done before the error return, so a failed read does not leave the file open either.
    if (openedHere)
        file->Close();
    if (!m_lastError.empty())
        return 1;

    LoadState state;
    XML_Parser parser = XML_ParserCreate(nullptr);
    if (!parser)
    {
        m_lastError = "out of memory";
        return 1;
    }
    XML_SetUserData(parser, &state);
    XML_SetElementHandler(parser, &ZStringTable::OnStartElement, &ZStringTable::OnEndElement);
    XML_SetCharacterDataHandler(parser, &ZStringTable::OnCharacterData);
    XML_SetCdataSectionHandler(parser, &ZStringTable::OnStartCData, &ZStringTable::OnEndCData);
    // The whole file is the final buffer, so a file cut off inside an element or before its closing
    // root tag is an error like any other, never a shorter table.
    static const char kEmpty[1] = {0};
    // An empty vector's data() may be null. With zero bytes of input expat reports the missing
    // root element, so an empty file fails instead of clearing the table.
    const char* data = buffer.empty() ? kEmpty : buffer.data();
    ZXMLGuard guard(parser);
    if (guard.Parse(data, int(buffer.size()), true) != XML_STATUS_OK)
    {
        char text[160];
        // The line number and the error text come from the parser, so they are formatted before it
        // is freed.
        std::snprintf(text, sizeof text, "line %lu: %s",
                      static_cast<unsigned long>(XML_GetCurrentLineNumber(parser)), guard.Error());
        m_lastError = text;
    }
    else if (state.outOfMemory)
        m_lastError = "out of memory";
    XML_ParserFree(parser);
    if (!m_lastError.empty())
        return 1;

    // Only a complete file replaces the table. Texts handed out before stay where they are.
    {
        ZSpinLockGuard guard(m_lock);
        // After the swap `state` holds the old entries, which are destroyed after the lock is
        // released. The blocks must be adopted too, or the new entries would point into memory
        // freed along with `state`.
        m_entries.swap(state.entries);
        m_pool.Adopt(state.pool);
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Table

ZStringTable::ZStringTable() = default;

ZStringTable::~ZStringTable()
{
    ZSpinLockGuard guard(m_lock);
    m_entries.clear();
    m_pool.Release();
}

const char* ZStringTable::Add(const char* key, const char* text, size_t length)
{
    const char* copy;
    {
        ZSpinLockGuard guard(m_lock);
        copy = m_pool.Copy(text, length);
    }
    if (!copy || !key)
        return copy;
    {
        ZSpinLockGuard guard(m_lock);
        m_entries.insert_or_assign(std::string(key), copy);
    }
    return copy;
}

const char* ZStringTable::AddText(const char* text)
{
    if (!text)
        return nullptr;
    ZSpinLockGuard guard(m_lock);
    return m_pool.Copy(text, std::strlen(text));
}

const char* ZStringTable::Find(const char* key)
{
    if (!key)
        return nullptr;
    ZSpinLockGuard guard(m_lock);
    // The map's transparent comparison accepts a string_view, so a lookup builds no std::string.
    auto it = m_entries.find(std::string_view(key));
    return it == m_entries.end() ? nullptr : it->second;
}

const char* ZStringTable::GetText(const char* key)
{
    if (!key)
        return nullptr;
    if (const char* text = Find(key))
        return text;
    // Find and Add each take the lock themselves. Two threads missing the same key may both add
    // it; both pointers stay valid and read the same.
    return Add(key, key, std::strlen(key));
}

const char* ZStringTable::FindWithDefault(const char* key)
{
    return key ? GetText(key) : nullptr;
}

const char* ZStringTable::FindFormat(const char* format, ...)
{
    if (!format)
        return nullptr;
    char key[kMaxFormattedKey + 1] = {};
    va_list args;
    va_start(args, format);
    // The result is always terminated, within 48 bytes. A 43-character name formatted with
    // "%s.name" makes 48 characters and loses the final 'e', so keys must differ within their
    // first 47.
    std::vsnprintf(key, sizeof key, format, args);
    va_end(args);
    return Find(key);
}

const char* ZStringTable::GetTextFormat(const char* format, ...)
{
    if (!format)
        return nullptr;
    char key[kMaxFormattedKey + 1] = {};
    va_list args;
    va_start(args, format);
    std::vsnprintf(key, sizeof key, format, args);
    va_end(args);
    // For an absent key, the cut form is what gets filed and shown.
    return GetText(key);
}

size_t ZStringTable::GetCount()
{
    ZSpinLockGuard guard(m_lock);
    return m_entries.size();
}
