// The token-type table, the level's type choice and the token textures.
#include "game/dive/model/ZTokenType.h"

#include <cstdio>
#include <cstring>

#include "engine/core/ZNameId.h"
#include "engine/render/resources/ZTexture.h"

namespace
{
// Hashes the name up to its last underscore: "treasure_gold_2" gives the hash of "treasure_gold"
// and "red_crab" that of "red". A name without an underscore is hashed whole. The name must not be
// null.
constexpr uint32_t Family(const char* name)
{
    const char* last = nullptr;
    for (const char* p = name; *p; ++p)
    {
        if (*p == '_')
            last = p;
    }
    const int32_t length = last ? int32_t(last - name) : int32_t(std::char_traits<char>::length(name));
    return ZNameHash(length, name);
}

// Values follow the member order of ZTokenTypeInfo. The textures start out null and are filled by
// LoadTokenTypeTextures.
#define QV_CREATURE(name, group)                                                                             \
    {                                                                                                        \
        name, {}, 1.0f, group, Family(name)                                                                  \
    }
#define QV_TREASURE(name, value)                                                                             \
    {                                                                                                        \
        name, {}, value, kColourTreasure, Family(name)                                                       \
    }

// The rows chosen for the current level, pointing into g_tokenTypes and not owned. A null entry is
// read as row 0 by GetLevelTokenType.
const ZTokenTypeInfo* s_levelRows[kLevelTokenTypes] = {};
ZTextureResource* s_artifactTexture = nullptr;

// Takes the pointer by reference so that the slot itself becomes null; a repeated release does
// nothing, and a later load fills the slot again.
void Drop(ZTextureResource*& texture)
{
    if (texture)
        texture->Release();
    texture = nullptr;
}
} // namespace

// Treasure values: a line of three pays one token's value, so a well played dive brings a few ten
// thousand and a campaign ends in the high-score table (docs/shops.md, "Scores and prices"). The
// grades rise gently: deeper seas already hold more treasure lines on bigger boards.
ZTokenTypeInfo g_tokenTypes[kTokenTypeRowCount + 1] = {
    QV_CREATURE("red_blowfish", kColourRed),
    QV_CREATURE("red_crab", kColourRed),
    QV_CREATURE("red_orangefish", kColourRed),
    QV_CREATURE("green_octopus", kColourGreen),
    QV_CREATURE("green_jellyfish", kColourGreen),
    QV_CREATURE("green_turtle", kColourGreen),
    QV_CREATURE("blue_starfish", kColourBlue),
    QV_CREATURE("blue_seahorse", kColourBlue),
    QV_CREATURE("blue_fish", kColourBlue),
    QV_TREASURE("treasure_bad_0", 400.0f),
    QV_TREASURE("treasure_bad_1", 400.0f),
    QV_TREASURE("treasure_bad_2", 400.0f),
    QV_TREASURE("treasure_copper_0", 650.0f),
    QV_TREASURE("treasure_copper_1", 650.0f),
    QV_TREASURE("treasure_copper_2", 650.0f),
    QV_TREASURE("treasure_silver_0", 700.0f),
    QV_TREASURE("treasure_silver_1", 700.0f),
    QV_TREASURE("treasure_silver_2", 700.0f),
    QV_TREASURE("treasure_gold_0", 750.0f),
    QV_TREASURE("treasure_gold_1", 750.0f),
    QV_TREASURE("treasure_gold_2", 750.0f),
    QV_TREASURE("treasure_super_0", 800.0f),
    QV_TREASURE("treasure_super_1", 800.0f),
    QV_TREASURE("treasure_super_2", 800.0f),
    {nullptr, {}, 0.0f, kColourTreasure, ZNameHash(0, "")},
};

uint32_t TokenFamilyId(const char* name)
{
    return name ? Family(name) : ZNameHash(0, "");
}

// An exact row name wins at once, even if that row is taken, so the caller has to check for that.
// Otherwise the name is tried as a family, and the seed picks the starting row, which gives the
// same level name the same choice every time.
const ZTokenTypeInfo* FindTokenType(const char* name, const char* seed, const ZTokenTypeInfo* const* taken,
                                    int32_t takenCount)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < kTokenTypeRowCount; ++i)
    {
        if (std::strcmp(g_tokenTypes[i].name, name) == 0)
            return &g_tokenTypes[i];
    }
    // The name is hashed whole here, not cut at an underscore: "red" finds the red family, while
    // "red_shark" matches neither a row nor a family and gives null.
    const uint32_t family = ZNameHash(int32_t(std::strlen(name)), name);
    int32_t first = -1;
    uint32_t count = 0;
    for (int32_t i = 0; i < kTokenTypeRowCount; ++i)
    {
        if (g_tokenTypes[i].family == family)
        {
            if (first < 0)
                first = i;
            ++count;
        }
    }
    if (count == 0)
        return nullptr;
    uint32_t h = seed ? ZNameHash(int32_t(std::strlen(seed)), seed) : 0;
    // Walks round the family until a row is free. "treasure_gold" has first 18 and count 3; if h %
    // 3 is 2, row 20 is tried, and the next value of h leads to row 18. When all of them are taken
    // the result is null.
    for (uint32_t attempt = 0; attempt <= count; ++attempt, ++h)
    {
        // Counts on the rows of one family standing next to each other in g_tokenTypes; a row of
        // another family in between would be picked by mistake.
        const ZTokenTypeInfo* candidate = &g_tokenTypes[first + int32_t(h % count)];
        bool isTaken = false;
        for (int32_t t = 0; t < takenCount && !isTaken; ++t)
            isTaken = taken && taken[t] == candidate;
        if (!isTaken)
            return candidate;
    }
    return nullptr;
}

// Fills `out` in order, so earlier names have first claim. With "red" four times, the first three
// get the three red rows, the fourth finds the family used up and takes green_octopus, the first
// creature still free.
void ChooseTokenTypes(const std::vector<std::string>& names, const char* levelName,
                      const ZTokenTypeInfo* out[kLevelTokenTypes])
{
    // Looks at the first `before` entries alone, because the later ones in `out` have not been
    // written yet.
    auto taken = [&out](const ZTokenTypeInfo* row, int32_t before)
    {
        for (int32_t t = 0; t < before; ++t)
            if (out[t] == row)
                return true;
        return false;
    };
    for (int32_t i = 0; i < kLevelTokenTypes; ++i)
    {
        const ZTokenTypeInfo* row = nullptr;
        // A list shorter than the level's types gives null here, and the missing types go through
        // the same fallback as unknown names.
        const char* name = size_t(i) < names.size() ? names[size_t(i)].c_str() : nullptr;
        if (name)
            row = FindTokenType(name, levelName, out, i);
        if (row && !taken(row, i))
        {
            out[i] = row;
            continue;
        }
        // Unknown or already used: the first creature no other type of the level has, so the five
        // types always look different and can be matched apart.
        row = nullptr;
        for (int32_t r = 0; r < kTokenTypeRowCount && !row; ++r)
            if (g_tokenTypes[r].colourGroup != kColourTreasure && !taken(&g_tokenTypes[r], i))
                row = &g_tokenTypes[r];
        out[i] = row ? row : &g_tokenTypes[0];
        // The second lookup passes no taken rows, so a name that exists but was used up is
        // reported as "used twice" and one that matches nothing as "unknown".
        std::fprintf(stderr, "Board %s: token type \"%s\" is %s; %s instead\n",
                     levelName ? levelName : "(none)", name ? name : "",
                     name && FindTokenType(name, levelName, nullptr, 0) ? "used twice" : "unknown",
                     out[i]->name);
    }
}

// The closing row with the null name is accepted too and gives kTokenTypeRowCount, so callers must
// not take every result of 0 or more for a real type.
int32_t TokenTypeRowIndex(const ZTokenTypeInfo* row)
{
    if (row < &g_tokenTypes[0] || row > &g_tokenTypes[kTokenTypeRowCount])
        return -1;
    return int32_t(row - &g_tokenTypes[0]);
}

// Stores pointers, not copies, so the rows must outlive the level. A null array or entry becomes
// row 0.
void SetLevelTokenTypes(const ZTokenTypeInfo* const rows[kLevelTokenTypes])
{
    for (int32_t i = 0; i < kLevelTokenTypes; ++i)
        s_levelRows[i] = rows && rows[i] ? rows[i] : &g_tokenTypes[0];
}

const ZTokenTypeInfo* GetLevelTokenType(int32_t type)
{
    if (type < 0 || type >= kLevelTokenTypes)
        return nullptr;
    return s_levelRows[type] ? s_levelRows[type] : &g_tokenTypes[0];
}

// The reference stays with the table; the caller gets a plain pointer. Null means a type or look
// out of range, or a picture that is not loaded, and the token code then keeps what it shows.
ZTextureResource* GetLevelTokenTexture(int32_t type, int32_t look)
{
    const ZTokenTypeInfo* row = GetLevelTokenType(type);
    if (!row || look < 0 || look >= kLookCount)
        return nullptr;
    return row->textures[look];
}

// Loads pictures for the whole table, not just the level's rows, so a change of level types needs
// no new load. Filled slots are skipped, which makes repeated calls harmless and lets a later call
// retry a picture that failed.
void LoadTokenTypeTextures()
{
    char path[128];
    for (int32_t i = 0; i < kTokenTypeRowCount; ++i)
    {
        ZTokenTypeInfo& row = g_tokenTypes[i];
        // Treasures have a single picture, look 0; their other slots stay null.
        const int32_t looks = row.colourGroup == kColourTreasure ? 1 : kLookCount;
        for (int32_t look = 0; look < looks; ++look)
        {
            if (row.textures[look])
                continue;
            std::snprintf(path, sizeof(path), "resources:token_%s%s.png", row.name, kTokenLookSuffix[look]);
            row.textures[look] = ZTexture::FindOrLoad(path, 0, 1);
            // The table's own reference, given back by Drop in ReleaseTokenTypeTextures. Taking it
            // once for each filled slot keeps the two in balance.
            if (row.textures[look])
                row.textures[look]->AddRef();
        }
    }
    if (!s_artifactTexture)
    {
        s_artifactTexture = ZTexture::FindOrLoad("resources:token_artifact_0.png", 0, 1);
        if (s_artifactTexture)
            s_artifactTexture->AddRef();
    }
}

// Empties the slots but leaves the level's rows chosen, so the getters return null until
// LoadTokenTypeTextures runs again.
void ReleaseTokenTypeTextures()
{
    for (int32_t i = 0; i < kTokenTypeRowCount; ++i)
    {
        for (ZTextureResource*& texture : g_tokenTypes[i].textures)
            Drop(texture);
    }
    Drop(s_artifactTexture);
}

ZTextureResource* GetArtifactTokenTexture()
{
    return s_artifactTexture;
}
