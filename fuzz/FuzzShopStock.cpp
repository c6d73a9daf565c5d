// Feeds arbitrary bytes to a shop as its layout and stock file, through the shop's own load with
// the game's shared shop files: a file that cannot be read leaves the shop unloaded, a stock of
// any size is cut to what the shop keeps, and every price is read.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "FuzzMemFile.h"
#include "engine/fs/ZFileSystem.h"
#include "engine/fs/ZMountTable.h"
#include "engine/resource/ZResourceManager.h"
#include "engine/scene/ZSceneTree.h"
#include "game/screens/ZShop.h"

extern bool g_engineStartingUp;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static ZMountTable* table = []
    {
        auto* t = new ZMountTable();
        t->AddMount("resources", QV_SOURCE_DIR "/data");
        return t;
    }();
    static ZFileSystem* files = new ZFileSystem(table);
    (void)files;
    g_engineStartingUp = false;
    ZResourceManager::GetInstance();
    fuzz::MemFile memory(data, size);
    if (!memory.Ok())
        return 0;
    int sum = 0;
    {
        std::unique_ptr<ZShop> shop(ZShop::Create(memory.Path().c_str(), 1));
        if (shop->Load() == 0)
        {
            if (shop->GetItems().size() > ZShop::kMaxStock)
                __builtin_trap();
            for (ZShopButton* item : shop->GetItems())
                sum += item->price;
        }
    }
    return sum == 0x7FFFFFFF ? 1 : 0;
}
