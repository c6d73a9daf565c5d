// Feeds arbitrary bytes to the bonus game's level-file reader, imported with the game as the
// receiver of its elements as the screen does, then walks what it made: every object's links
// (groups, contents, templates), every level's reset and finds, and a generated level.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/import/ZSceneXMLImport2.h"
#include "engine/scene/ZSceneTree.h"
#include "game/hiddenobject/ZHiddenObject.h"
#include "game/hiddenobject/ZHiddenObjectGame.h"
#include "game/hiddenobject/ZHiddenObjectLevel.h"

extern bool g_engineStartingUp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    g_engineStartingUp = false;
    ZHiddenObjectGame* game = ZHiddenObjectGame::Get("hidden1");
    ZSceneTree* tree = ZSceneTree::GetInstance();
    ZGroup* parent = ZGroup::CreateNamed("fuzz_parent");
    tree->AddChild(parent);
    {
        ZSceneXMLImport2 import;
        import.SetParentNode(parent);
        (void)import.ImportBuffer(reinterpret_cast<const char*>(data), size);
    }
    int sum = 0;
    const std::vector<ZHiddenObject*> objects = game->GetObjectDefinitions();
    for (ZHiddenObject* object : objects)
    {
        sum += object->IsFindable() ? 1 : 0;
        object->Reset();
        object->SetShown(false);
        object->SetShown(true);
        object->SetSlot(1);
        object->UpdateLabel();
        ZHiddenObject* found = nullptr;
        for (ZHiddenObject* other : objects)
            sum += object->TryFind(other, found) ? 1 : 0;
        sum += object->PickHintMember() ? 1 : 0;
    }
    const std::vector<ZHiddenObjectLevel*> levels = game->GetLevels();
    for (ZHiddenObjectLevel* level : levels)
    {
        level->InitTexts();
        level->Reset();
        for (ZHiddenObject* object : objects)
            level->OnObjectFound(object);
        sum += level->IsComplete() ? 1 : 0;
        sum += level->GetAwardCount();
    }
    if (ZHiddenObjectLevel* generated = game->GenerateLevel(12))
        sum += int(generated->GetEntries().size());
    delete parent;
    ZHiddenObjectGame::ReleaseAll();
    ZSceneTree::DestroyInstance();
    return sum == 0x7FFFFFFF ? 1 : 0;
}
