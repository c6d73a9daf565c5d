// Artifact records: their properties, their scene-file serializer and the shorthand registry.
#include "game/dive/model/ZArtifact.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "engine/core/ZNameId.h"
#include "engine/render/resources/ZImageHeader.h"
#include "engine/render/resources/ZTexture.h"
#include "engine/resource/ZStringTable.h"

namespace
{
constexpr ZNameId kName{"name"};
constexpr ZNameId kType{"type"};
constexpr ZNameId kDescription{"description"};
constexpr ZNameId kShorthand{"shorthand"};
constexpr ZNameId kUi{"ui"};
constexpr ZNameId kTexture{"texture"};

// Null until the first GetInstance(). Find and SettlePicture read it directly, so a mere lookup or
// withdrawal does not create a registry.
ZArtifactRegistry* s_registry = nullptr;

// An artifact's picture is a token's size; a file of megabytes is none.
constexpr int64_t kMaxPictureBytes = 32 << 20;

// The picture the game ships for a shorthand.
std::string ShippedPicture(char shorthand)
{
    // The longest result is 24 characters plus the terminator, well inside the buffer. The letter
    // is lowered, so 'G' and 'g' share one picture; the cast keeps negative char values out of
    // tolower, where they are undefined.
    char path[40];
    std::snprintf(path, sizeof(path), "resources:artifact_%c.png",
                  char(std::tolower(static_cast<unsigned char>(shorthand))));
    return path;
}

// Localized text of a key: the table's text (which shows the key when it has none); the key
// itself without a table. Null for null.
const char* LocalText(const char* key)
{
    if (!key)
        return nullptr;
    if (ZStringTable* table = ZStringTable::PeekInstance())
        return table->GetText(key);
    // Without a table the key has to outlive the call: keep one copy per distinct key.
    static std::map<std::string, std::unique_ptr<char[]>>* keys =
        new std::map<std::string, std::unique_ptr<char[]>>();
    // A new key gets an empty slot here, filled below; a repeated key returns the same pointer as
    // before. The map is never freed, so records may keep that pointer.
    auto& slot = (*keys)[key];
    if (!slot)
    {
        slot.reset(new char[std::strlen(key) + 1]);
        std::strcpy(slot.get(), key);
    }
    return slot.get();
}

ZSerializerRTTI<ZArtifact> s_artifactSerializer(false, &ZArtifact::Create, &ZArtifact::Find);
} // namespace

// The new record goes to the registry at once but cannot be found yet: that takes both a name and
// a shorthand, see RegisterIfComplete.
ZArtifact* ZArtifact::Create()
{
    auto* record = new ZArtifact();
    ZArtifactRegistry::GetInstance()->Adopt(record);
    return record;
}

// Only the first character counts, and its case matters: "gold" looks up 'g', not 'G'.
ZArtifact* ZArtifact::Find(const char* name)
{
    if (!name || !name[0] || !s_registry)
        return nullptr;
    return s_registry->FindByShorthand(name[0]);
}

ZArtifact::~ZArtifact()
{
    if (m_texture)
        m_texture->Release();
}

void ZArtifact::SetTexture(ZTextureResource* texture)
{
    if (texture == m_texture)
        return;
    // The new reference is taken before the old one is dropped, so letting go of the old texture
    // cannot take the new one with it.
    if (texture)
        texture->AddRef();
    if (m_texture)
        m_texture->Release();
    m_texture = texture;
}

bool ZArtifact::SetProperty(uint32_t id, const char* name, const char* value)
{
    (void)name;
    if (id == kTexture.Value())
    {
        // The value is either a handed-over object or a path as text. An object that is no texture
        // is ignored, and so is an empty path; the current picture then stays.
        if (const ZEntity* handed = SerializedChild<ZEntity>(value))
        {
            if (auto* texture = ZEntityCast<ZTextureResource>(const_cast<ZEntity*>(handed)))
                SetTexture(texture);
        }
        else if (value && value[0])
            UsePicture(value);
        return false;
    }
    // Every other property is text: an object handed over is refused.
    if (SerializedChild<ZEntity>(value))
        return false;
    if (id == kName.Value())
    {
        m_name = LocalText(value);
        RegisterIfComplete();
        return true;
    }
    if (id == kType.Value())
    {
        m_type = LocalText(value);
        // The id comes from the raw key, not from the localized text, so it is the same in every
        // language.
        m_typeId = value ? ZNameId(value).Value() : ZNameId::kNone;
        return true;
    }
    if (id == kDescription.Value())
    {
        m_description = LocalText(value);
        return true;
    }
    if (id == kShorthand.Value())
    {
        // Null and empty text both give 0, which counts as no shorthand and keeps the record from
        // registering.
        m_shorthand = value ? value[0] : 0;
        RegisterIfComplete();
        return true;
    }
    // The ui property is accepted but not stored; unknown ids return false.
    return id == kUi.Value();
}

void ZArtifact::SaveAttributes(ISaveVisitor* visitor)
{
    if (!visitor)
        return;
    const char shorthand[2] = {m_shorthand, 0};
    if (m_shorthand)
        visitor->Attribute("shorthand", shorthand);
}

void ZArtifact::UsePicture(const char* path)
{
    // An empty string means the file passed; otherwise it holds the reason, which goes into the
    // message below.
    const std::string problem = CheckPictureFile(path, kMaxPictureBytes);
    if (problem.empty())
    {
        m_badPicture.clear();
        SetTexture(ZTexture::FindOrLoad(path, 0, 1));
        return;
    }
    // A texture that cannot load would show the artifact as a white square.
    std::fprintf(stderr, "Artifact records: the picture \"%s\" cannot be shown (%s)\n", path,
                 problem.c_str());
    SetTexture(nullptr);
    // Remembered because the shorthand may not be known yet; SettlePicture then returns early and
    // RegisterIfComplete calls it again later.
    m_badPicture = path;
    SettlePicture();
}

void ZArtifact::SettlePicture()
{
    // The shipped picture of the shorthand stands in; the shorthand may come later in the record.
    if (m_badPicture.empty() || !m_shorthand)
        return;
    const std::string shipped = ShippedPicture(m_shorthand);
    // If the failed picture was the shipped one itself, as with "resources:artifact_g.png" for
    // 'G', there is nothing left to fall back on and the record is refused.
    if (shipped != m_badPicture && CheckPictureFile(shipped.c_str(), kMaxPictureBytes).empty())
    {
        std::fprintf(stderr, "Artifact records: the artifact '%c' shows the shipped picture \"%s\" instead\n",
                     m_shorthand, shipped.c_str());
        SetTexture(ZTexture::FindOrLoad(shipped.c_str(), 0, 1));
        m_badPicture.clear();
        return;
    }
    std::fprintf(stderr,
                 "Artifact records: the artifact '%c' has no picture to show; the record is refused\n",
                 m_shorthand);
    m_badPicture.clear();
    m_refused = true;
    // The record may already have been registered before its picture failed, so it is taken out of
    // both maps.
    if (s_registry)
        s_registry->Unregister(this);
}

void ZArtifact::RegisterIfComplete()
{
    // Must come first: it can set m_refused, which the next test reads.
    SettlePicture();
    if (m_name && m_shorthand && !m_refused)
        ZArtifactRegistry::GetInstance()->Register(this);
}

ZArtifactRegistry* ZArtifactRegistry::GetInstance()
{
    if (!s_registry)
        s_registry = new ZArtifactRegistry();
    return s_registry;
}

void ZArtifactRegistry::DestroyInstance()
{
    delete s_registry;
    s_registry = nullptr;
}

ZArtifact* ZArtifactRegistry::FindByShorthand(char shorthand) const
{
    // Register casts the same way, so a character above 127 gets the same key whether plain char
    // is signed or not: 0xE9 becomes -23 in both places.
    const auto it = m_byShorthand.find(static_cast<signed char>(shorthand));
    return it == m_byShorthand.end() ? nullptr : it->second;
}

ZArtifact* ZArtifactRegistry::FindByType(const char* typeText) const
{
    if (!typeText)
        return nullptr;
    // The map is keyed by pointer, so its own find would compare addresses; the scan compares the
    // text instead.
    for (const auto& [text, record] : m_byType)
    {
        if (std::strcmp(text, typeText) == 0)
            return record;
    }
    return nullptr;
}

void ZArtifactRegistry::Register(ZArtifact* record)
{
    if (!record || !record->GetShorthand())
        return;
    // The last record registered for a shorthand replaces the earlier one.
    m_byShorthand[static_cast<signed char>(record->GetShorthand())] = record;
    // A record without a type stays out of the type map.
    if (const char* type = record->GetTypeText())
    {
        // Equal text at another address would make a second entry, so the old one is erased first.
        // That keeps one entry per text, and the loop must stop there because the iterator is no
        // longer valid.
        for (auto it = m_byType.begin(); it != m_byType.end(); ++it)
        {
            if (std::strcmp(it->first, type) == 0)
            {
                m_byType.erase(it);
                break;
            }
        }
        m_byType[type] = record;
    }
}

void ZArtifactRegistry::Unregister(ZArtifact* record)
{
    // Entries are matched by record, not by key, so one that another record has since taken over
    // stays. erase returns the next iterator, which keeps the loop valid.
    for (auto it = m_byShorthand.begin(); it != m_byShorthand.end();)
        it = it->second == record ? m_byShorthand.erase(it) : std::next(it);
    for (auto it = m_byType.begin(); it != m_byType.end();)
        it = it->second == record ? m_byType.erase(it) : std::next(it);
}

void ZArtifactRegistry::Adopt(ZArtifact* record)
{
    if (record)
        m_owned.emplace_back(record);
}
