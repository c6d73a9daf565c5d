// A layout's numbers by name, asked for by the screen that made the thing they tune.
#include "engine/scene/ZLayoutNumbers.h"

#include <cmath>
#include <cstdio>

#include "engine/core/ZNameId.h"
#include "engine/core/ZSerializer.h"
#include "engine/core/ZUtil.h"

namespace
{
ZSerializerRTTI<ZLayoutNumbers> s_layoutNumbersSerializer;
} // namespace

ZSerializerBase* ZLayoutNumbers::GetSerializer() const
{
    return &s_layoutNumbersSerializer;
}

bool ZLayoutNumbers::SetProperty(uint32_t id, const char* name, const char* value)
{
    // The base class goes first, so an attribute it handles never lands in the number list.
    if (ZGeom::SetProperty(id, name, value))
        return true;
    float number = 0.0f;
    if (!ParseNumber(value, number) || !std::isfinite(number))
    {
        std::fprintf(stderr,
                     "Layout: \"%s\" of \"%s\" is not a number (\"%s\"); the screen's own value stands\n",
                     name ? name : "", GetName() ? GetName() : "", value ? value : "");
        return false;
    }
    // Appended without looking for an earlier entry of the same id; Get settles repeats by
    // searching from the back.
    m_numbers.push_back({id, number});
    return true;
}

float ZLayoutNumbers::Get(const ZLayoutNumbers* numbers, const char* key, float fallback, float low,
                          float high)
{
    if (!numbers || !key)
        return fallback;
    const uint32_t id = ZNameId(key).Value();
    // The newest entry decides alone. With 2 and then 9 stored under one key and a range of 0 to
    // 5, the result is the fallback, not the earlier 2.
    for (auto it = numbers->m_numbers.rbegin(); it != numbers->m_numbers.rend(); ++it)
        if (it->id == id)
            return it->value >= low && it->value <= high ? it->value : fallback;
    return fallback;
}
