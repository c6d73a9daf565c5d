#pragma once
// Numbers a designer tunes for something a screen makes in code (a school's steering, a badge's
// beat), carried by a layout node: every attribute besides the node's own ("name", "hidden",
// "is2d", "scale", ...) is a number under its name. The node draws nothing and moves nothing, so a
// layout that holds one plays the same as one that does not. A screen asks for each number with
// the value it would use without the layout, so a number the layout leaves out, or gives as no
// number, changes nothing.
#include <cfloat>
#include <cstdint>
#include <vector>

#include "engine/scene/ZGeom.h"

class ZLayoutNumbers : public ZGeom
{
    QV_TYPE_RECORD(ZLayoutNumbers, &ZGeom::kTypeRecord)

public:
    ZSerializerBase* GetSerializer() const override;
    // Numbers are layout data, not copied with their node.
    ZNode* Clone() override { return nullptr; }
    // The node's own attributes first; any other is kept as a number when it reads as a finite
    // one (false, and a line on stderr, when it does not: the screen's value stands).
    bool SetProperty(uint32_t id, const char* name, const char* value) override;

    // The number the layout gave under `key` when it lies in [low, high]; `fallback` otherwise,
    // and for a null node or key. The last of repeated attributes counts.
    static float Get(const ZLayoutNumbers* numbers, const char* key, float fallback, float low = -FLT_MAX,
                     float high = FLT_MAX);

private:
    struct SNumber
    {
        uint32_t id;
        float value;
    };

    std::vector<SNumber> m_numbers;
};
