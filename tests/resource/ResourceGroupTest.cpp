// Resources, groups, kind groups, reference counting with parking, and resource paths.
#include <gtest/gtest.h>

#include <string>

#include "ResourceTestSupport.h"
#include "engine/resource/ZResourceRef.h"

using namespace restest;

namespace
{
// A kind named like the sound kind, so that the formatted lookup finds its group.
class ZSound : public ZMetaResourceType<ZSound>
{
    QV_TYPE_RECORD(ZSound, &ZResource::kTypeRecord)

public:
    explicit ZSound(const char* name) { SetName(name); }
    int LoadSync() override { return 0; }
    int UnloadData() override { return 0; }
    int64_t GetMemorySize() const override { return 0; }
};

class RecordingContext : public ZResourceContext
{
public:
    void OnResourceAdded(ZResource* resource) override { added.push_back(resource); }
    // The removal call is reached from a resource's deletion in the context test, so a pointer
    // stored here may already dangle. It may be compared with another address but not
    // dereferenced.
    void OnResourceRemoved(ZResource* resource) override { removed.push_back(resource); }
    std::vector<ZResource*> added;
    std::vector<ZResource*> removed;
};
} // namespace

using ResourceBasics = ResourceTest;

TEST_F(ResourceBasics, ANewResourceStartsEmptyAndJoinsItsKindGroup)
{
    auto* a = new TestResource();
    auto* b = new TestResource("b");
    EXPECT_EQ(a->GetRefCount(), 0);
    EXPECT_EQ(a->GetFlags(), 0);
    EXPECT_EQ(a->GetNameId().Value(), ZNameId::kNone);
    EXPECT_EQ(a->GetContextId(), ZNameId::kNone);
    EXPECT_STREQ(a->GetName(), "");
    // Every construction takes the next serial (the kind's group, made with the first, took one too).
    auto* c = new TestResource("c");
    // The serials of b and c are compared because no group is made between those two
    // constructions, which makes them neighbours.
    EXPECT_EQ(c->GetSerial(), b->GetSerial() + 1);

    // One group per kind, named after the kind, under "resources"; meta kinds under "meta".
    ZResourceGroup* kind = TestResource::GetKindGroup();
    ASSERT_NE(kind, nullptr);
    EXPECT_STREQ(kind->GetName(), "TestResource");
    EXPECT_EQ(kind->GetParent(), manager->GetResourcesGroup());
    EXPECT_EQ(a->GetParent(), kind);
    EXPECT_EQ(TestResource::Find("b"), b);
    // The root group holds b at no level of its own: the search goes down through "resources" into
    // the kind's group.
    EXPECT_EQ(manager->GetRootGroup()->FindById(ZNameId("b")), b);

    auto* m = new TestMetaResource("m");
    EXPECT_EQ(TestMetaResource::GetKindGroup()->GetParent(), manager->GetMetaGroup());
    EXPECT_EQ(TestMetaResource::Find("m"), m);
    // A kind's Find looks in that kind's group alone, so a name taken by a meta resource does not
    // show up here.
    EXPECT_EQ(TestResource::Find("m"), nullptr);
    EXPECT_EQ(manager->GetMetaGroup()->GetParent(), manager->GetRootGroup());
}

TEST_F(ResourceBasics, KindGroupsComeBackAfterTheManagerIsGone)
{
    new TestResource("x");
    ASSERT_NE(TestResource::GetKindGroup(), nullptr);
    ZResourceManager::DestroyInstance();
    // The kind must not keep a pointer to its deleted group. Find then has no group to search and
    // answers null instead of failing.
    EXPECT_EQ(TestResource::GetKindGroup(), nullptr);
    EXPECT_EQ(TestResource::Find("x"), nullptr);

    // The fixture's pointer still names the destroyed instance, so it is fetched again before the
    // parent check below uses it.
    manager = ZResourceManager::GetInstance();
    auto* y = new TestResource("y");
    EXPECT_EQ(TestResource::Find("y"), y);
    EXPECT_EQ(TestResource::GetKindGroup()->GetParent(), manager->GetResourcesGroup());
}

TEST_F(ResourceBasics, RenamingKeepsMembershipAndRekeysTheMap)
{
    auto* r = new TestResource("first");
    ZResourceGroup* kind = TestResource::GetKindGroup();
    const uint32_t id = r->GetNameId().Value();

    // Setting the name a resource already has must leave both its id and its map entry as they
    // were.
    r->SetName("first");
    EXPECT_EQ(r->GetNameId().Value(), id);
    EXPECT_EQ(kind->Find("first"), r);

    r->SetName("second");
    // The old key has to leave the map, or the resource would still be found under a name it no
    // longer carries.
    EXPECT_EQ(kind->Find("first"), nullptr);
    EXPECT_EQ(kind->Find("second"), r);

    // No name: out of the map, still a child.
    r->SetName(nullptr);
    EXPECT_EQ(r->GetNameId().Value(), ZNameId::kNone);
    EXPECT_EQ(kind->Find("second"), nullptr);
    // The list of children and the name map are separate: losing the name empties the map entry,
    // while the group goes on holding the resource.
    ASSERT_EQ(kind->GetChildren().size(), 1u);
    EXPECT_EQ(kind->GetChildren()[0], r);
    EXPECT_EQ(r->GetParent(), kind);
}

TEST_F(ResourceBasics, TheLastAddedOfANameWinsAndTheOlderComesBack)
{
    auto* older = new TestResource("same");
    auto* newer = new TestResource("same");
    ZResourceGroup* kind = TestResource::GetKindGroup();
    EXPECT_EQ(kind->Find("same"), newer);
    // Both resources are children under one name, and the map shows the newer. Taking that one out
    // must bring the older back into view rather than leave the name without an entry.
    kind->Remove(newer);
    EXPECT_EQ(newer->GetParent(), nullptr);
    EXPECT_EQ(kind->Find("same"), older);
    // Remove detaches without deleting, so the test has to delete this one itself.
    delete newer;
}

TEST_F(ResourceBasics, LookupSearchesOwnMapThenChildGroupsInOrder)
{
    ZResourceGroup* top = ZResourceGroup::CreateGroup("top", manager->GetRootGroup());
    ZResourceGroup* g1 = ZResourceGroup::CreateGroup("g1", top);
    ZResourceGroup* g2 = ZResourceGroup::CreateGroup("g2", top);
    // The three items of one name are placed from the last spot searched to the first: g2, then
    // g1, then the top group's own map. Each new one must therefore hide the one found before it.
    auto* inG2 = new TestResource("item");
    g2->Add(inG2);
    EXPECT_EQ(top->Find("item"), inG2);
    auto* inG1 = new TestResource("item");
    g1->Add(inG1);
    EXPECT_EQ(top->Find("item"), inG1);
    auto* own = new TestResource("item");
    top->Add(own);
    EXPECT_EQ(top->Find("item"), own);
    EXPECT_EQ(top->Find("nothing"), nullptr);
    ASSERT_EQ(top->GetChildGroups().size(), 2u);
    EXPECT_EQ(top->GetChildGroups()[0], g1);
    // Moving a resource between groups takes it out of the first.
    g1->Add(own);
    EXPECT_EQ(own->GetParent(), g1);
    // Child groups count as children too: once the item has moved to g1, the two left are g1 and
    // g2.
    EXPECT_EQ(top->GetChildren().size(), 2u);
}

TEST_F(ResourceBasics, TheCurrentContextHearsOfItsResourcesButNotOfKindGroups)
{
    RecordingContext context;
    ASSERT_EQ(manager->PushContext(ZNameId("state"), &context), 0);
    auto* r = new TestResource("r");
    // The kind's group was made here too, but no state owns it.
    ASSERT_EQ(context.added.size(), 1u);
    EXPECT_EQ(context.added[0], r);
    delete r;
    ASSERT_EQ(context.removed.size(), 1u);
    EXPECT_EQ(context.removed[0], r);
    // The manager was handed the address of a local object, so the context is popped before that
    // object goes out of scope.
    manager->PopContext();
    new TestResource("later");
    EXPECT_EQ(context.added.size(), 1u);
}

TEST_F(ResourceBasics, ReleaseToZeroParksAndAddRefRevivesWithoutReload)
{
    bool destroyed = false;
    auto* r = new TestResource("tex", kResourceManaged);
    // The flag lives outside the resource, so it can still be read after the resource has been
    // deleted.
    r->destroyed = &destroyed;
    r->AddRef();
    ASSERT_EQ(r->Load(), 0);
    ASSERT_TRUE(r->IsLoaded());

    // The count goes from 1 to 0 here, which puts the resource on the unload list but leaves it
    // and its data alone until UnloadParked runs.
    EXPECT_EQ(r->Release(), 0);
    EXPECT_TRUE(r->TestFlags(kResourceParked));
    EXPECT_EQ(manager->GetParkedCount(), 1u);
    // Taken again within the frame: out of the unload list, data kept.
    EXPECT_EQ(r->AddRef(), 1);
    EXPECT_FALSE(r->TestFlags(kResourceParked));
    manager->UnloadParked();
    EXPECT_FALSE(destroyed);
    EXPECT_TRUE(r->IsLoaded());
    EXPECT_EQ(r->unloads, 0);
    // One load and no unload show that the second AddRef found the old data still in place.
    EXPECT_EQ(r->syncLoads, 1);

    // Released for good: unloaded and deleted at the end of the frame.
    r->Release();
    EXPECT_FALSE(destroyed);
    manager->UnloadParked();
    EXPECT_TRUE(destroyed);
    EXPECT_EQ(manager->GetParkedCount(), 0u);
    EXPECT_EQ(TestResource::Find("tex"), nullptr);
}

// What keeps a pointer to a resource through a holder keeps the resource: no frame's end and not
// even the release of every resource at shutdown frees it, and it goes at the first frame's end
// after the last holder let go. A resource made with its reference is adopted without a second.
TEST_F(ResourceBasics, AHeldResourceOutlivesFramesAndTheReleaseOfAllAndGoesAfterItsHolderLetsGo)
{
    bool destroyed = false;
    auto* sound = new TestResource("warning", kResourceManaged);
    sound->destroyed = &destroyed;
    {
        // Find gives a plain pointer and the holder adds the reference: the count goes from 0 to 1
        // here, and to 2 with the copy.
        ZResourceRef<TestResource> holder = TestResource::Find("warning");
        ZResourceRef<TestResource> copy = holder;
        EXPECT_EQ(sound->GetRefCount(), 2);
        holder = sound; // the same resource again changes nothing
        EXPECT_EQ(sound->GetRefCount(), 2);
        manager->UnloadParked();
        manager->ReleaseAll();
        EXPECT_FALSE(destroyed);
        EXPECT_EQ(holder->GetName(), std::string("warning"));
    }
    // The two holders have gone, taking the count from 2 to 0. That parks the resource, and the
    // next UnloadParked deletes it.
    EXPECT_FALSE(destroyed);
    manager->UnloadParked();
    EXPECT_TRUE(destroyed);

    bool madeDestroyed = false;
    auto* made = new TestResource("made", kResourceManaged);
    made->destroyed = &madeDestroyed;
    made->AddRef();
    {
        ZResourceRef<TestResource> owner;
        // Adopt takes over the reference counted above, so the count stays at 1. Plain assignment
        // would make it 2, the end of the scope would leave 1, and the resource would not be
        // parked.
        owner.Adopt(made);
        EXPECT_EQ(made->GetRefCount(), 1);
    }
    manager->UnloadParked();
    EXPECT_TRUE(madeDestroyed);
}

TEST_F(ResourceBasics, ReleaseNeverWrapsBelowZero)
{
    auto* plain = new TestResource("plain");
    EXPECT_EQ(plain->Release(), 0);
    EXPECT_EQ(plain->GetRefCount(), 0);
    auto* managed = new TestResource("managed", kResourceManaged);
    EXPECT_EQ(managed->Release(), 0);
    EXPECT_EQ(managed->GetRefCount(), 0);
    // Parking belongs to the step from 1 to 0. A managed resource that was never referenced does
    // not enter the unload list through a surplus Release.
    EXPECT_FALSE(managed->TestFlags(kResourceParked));
}

TEST_F(ResourceBasics, FreeingOneParkedResourceParksWhatItHeldForTheNextFrame)
{
    bool texDestroyed = false;
    bool matDestroyed = false;
    auto* texture = new TestResource("texture", kResourceManaged);
    texture->destroyed = &texDestroyed;
    texture->AddRef();
    auto* material = new TestResource("material", kResourceManaged);
    material->destroyed = &matDestroyed;
    // The material now answers for the texture's one reference and gives it back when it is
    // unloaded, so the test does not release the texture itself.
    material->heldOnUnload = texture;
    material->AddRef();

    material->Release();
    manager->UnloadParked();
    EXPECT_TRUE(matDestroyed);
    EXPECT_FALSE(texDestroyed);
    // The texture reached zero while UnloadParked was already running. It waits for the next call,
    // so a chain of holders is freed one link at a time.
    EXPECT_TRUE(texture->TestFlags(kResourceParked));
    manager->UnloadParked();
    EXPECT_TRUE(texDestroyed);
}

TEST_F(ResourceBasics, FreeResourceRulesAndFreeingInPlace)
{
    auto* referenced = new TestResource("ref");
    referenced->AddRef();
    // A result of 1 means refused: a resource that is referenced or queued stays as it is.
    EXPECT_EQ(manager->FreeResource(referenced), 1);
    auto* queued = new TestResource("queued", kResourceQueued);
    EXPECT_EQ(manager->FreeResource(queued), 1);
    // No loader has this resource, so nothing else would take the flag off, and FreeResource
    // refuses the resource while it is set.
    queued->ClearFlags(kResourceQueued);

    auto* pooled = new TestResource("pooled", kResourceFreeInPlace);
    EXPECT_EQ(manager->FreeResource(pooled), 0);
    EXPECT_EQ(pooled->freedInPlace, 1);
    EXPECT_EQ(pooled->GetParent(), nullptr);
    EXPECT_EQ(TestResource::Find("pooled"), nullptr);
    // Freeing in place calls the resource's own hook and takes it out of its group and map, but
    // leaves the object standing, so the test deletes it.
    delete pooled;
    referenced->Release();
}

TEST_F(ResourceBasics, UnloadRespectsQueuedAndKeptResources)
{
    struct Case
    {
        uint16_t flags;
        // Only the queued case reports 1. A kept resource and one that is not loaded both give 0,
        // although nothing is unloaded.
        int result;
        bool unloaded;
    } const cases[] = {
        {kResourceLoaded | kResourceDataReady, 0, true},
        {kResourceLoaded | kResourceQueued, 1, false},
        {kResourceLoaded | kResourceKeep, 0, false},
        {0, 0, false},
    };
    for (const Case& c : cases)
    {
        auto* r = new TestResource("u", c.flags);
        EXPECT_EQ(r->Unload(), c.result);
        EXPECT_EQ(r->unloads, c.unloaded ? 1 : 0);
        if (c.unloaded)
        {
            EXPECT_FALSE(r->TestFlags(kResourceLoaded | kResourceDataReady));
        }
        r->ClearFlags(kResourceQueued);
    }
}

TEST_F(ResourceBasics, GroupUnloadPassesOverQueuedAndKeptChildren)
{
    ZResourceGroup* group = ZResourceGroup::CreateGroup("level", manager->GetRootGroup());
    ZResourceGroup* inner = ZResourceGroup::CreateGroup("inner", group);
    auto* plain = new TestResource("plain", kResourceLoaded | kResourceDataReady);
    auto* kept = new TestResource("kept", kResourceLoaded | kResourceKeep);
    auto* queued = new TestResource("queued", kResourceLoaded | kResourceQueued);
    auto* deep = new TestResource("deep", kResourceLoaded);
    group->Add(plain);
    group->Add(kept);
    group->Add(queued);
    inner->Add(deep);
    // The group reports 0 even though it passed over a queued child, unlike Unload on a queued
    // resource itself, which gives 1. It also goes down into the inner group, where it unloads
    // "deep".
    EXPECT_EQ(group->UnloadData(), 0);
    EXPECT_EQ(plain->GetFlags() & (kResourceLoaded | kResourceDataReady), 0);
    EXPECT_TRUE(kept->IsLoaded());
    EXPECT_TRUE(queued->IsLoaded());
    EXPECT_FALSE(deep->IsLoaded());
    queued->ClearFlags(kResourceQueued);
}

TEST_F(ResourceBasics, ADestroyedGroupDeletesTheUnreferencedAndCutsTheRestLoose)
{
    bool freeDestroyed = false;
    // Without a parent the group belongs to the test, which can delete it directly.
    ZResourceGroup* group = ZResourceGroup::CreateGroup("doomed", nullptr);
    auto* loose = new TestResource("free");
    loose->destroyed = &freeDestroyed;
    auto* held = new TestResource("held");
    held->AddRef();
    group->Add(loose);
    group->Add(held);
    delete group;
    EXPECT_TRUE(freeDestroyed);
    // The parent pointer has to be cleared, or the surviving resource would point at a deleted
    // group.
    EXPECT_EQ(held->GetParent(), nullptr);
    held->Release();
    // This resource is not managed and has no group any more, so its last Release does not free it
    // and the test must.
    delete held;
}

TEST_F(ResourceBasics, FormattedLookupFindsSoundsByTheFirst63Characters)
{
    auto* pop = new ZSound("pop3_2");
    EXPECT_EQ(FindResourceByFormat("pop%i_%i", 3, 2), pop);
    EXPECT_EQ(FindResourceByFormat("pop%i_%i", 3, 9), nullptr);
    const std::string longName(63, 'a');
    auto* longSound = new ZSound(longName.c_str());
    // The text formatted here has 67 characters, 63 from the name and 4 from "tail". It is cut to
    // the first 63, which is exactly the sound's name.
    EXPECT_EQ(FindResourceByFormat("%s%s", longName.c_str(), "tail"), longSound);
}

TEST_F(ResourceBasics, FormattedLookupWithoutTheSoundKindIsNull)
{
    // No sound has been made in this test, so there is no group to search. The result depends on
    // no sound group being left from an earlier test.
    EXPECT_EQ(FindResourceByFormat("pop%i", 1), nullptr);
}

// Resource paths

using ResourcePathTest = ResourceTest;

TEST_F(ResourcePathTest, ParsingLowersTheNameAndTakesTheFileName)
{
    struct Case
    {
        const char* name;
        const char* lowered;
        const char* fileName;
        const char* extension;
    } const cases[] = {
        {"TestRes:Textures/Wave.PNG", "testres:textures/wave.png", "wave.png", "png"},
        {"audio:music_main.ogg", "audio:music_main.ogg", "music_main.ogg", "ogg"},
        {"plainname", "plainname", "plainname", ""},
        {"res:dir.v2/file", "res:dir.v2/file", "file", ""},
        {"", "", "", ""},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ZResourcePath path(c.name);
        EXPECT_EQ(path.GetName(), c.lowered);
        // The file name starts after the last slash, or after the colon where there is no slash,
        // as in "audio:music_main.ogg". With neither, the whole name is the file name.
        EXPECT_EQ(path.GetFileName(), c.fileName);
        // The extension comes without its dot and is looked for in the file name alone: in
        // "res:dir.v2/file" the dot belongs to the folder, so the extension is empty.
        EXPECT_EQ(path.GetExtension(), c.extension);
    }
    ZResourcePath path("testres:payload.txt");
    EXPECT_EQ(path.GetResolvedPath(), FixtureFolder() + "/payload.txt");
    // Parsing again replaces every part of the earlier name, so one path object can be used for
    // several files.
    path.Parse("game:other.jpg");
    EXPECT_EQ(path.GetFileName(), "other.jpg");
}

TEST_F(ResourcePathTest, OpenAndCloseThroughTheFileSystem)
{
    ZResourcePath path("testres:payload.txt");
    ASSERT_EQ(path.Open(), 0);
    ASSERT_TRUE(path.IsOpen());
    // The file holds "resource payload 0123456789" and a line feed: 27 characters and 1 make 28
    // bytes.
    EXPECT_EQ(path.GetFile()->GetSize(), 28);
    // Opening again replaces the held file.
    ASSERT_EQ(path.Open(), 0);
    EXPECT_EQ(path.Close(), 0);
    EXPECT_EQ(path.GetFile(), nullptr);
    // One Close was enough after two opens, as the second open had replaced the first file. With
    // nothing held, Close reports 1.
    EXPECT_EQ(path.Close(), 1);

    ZResourcePath missing("testres:missing.png");
    EXPECT_EQ(missing.Open(), 1);
    // A failed Open leaves no file object behind, so a null file is what callers see after it.
    EXPECT_EQ(missing.GetFile(), nullptr);
}

TEST_F(ResourcePathTest, ACopyNeverSharesTheOpenFile)
{
    ZResourcePath path("testres:payload.txt");
    ASSERT_EQ(path.Open(), 0);
    ZResourcePath copy(path);
    ASSERT_NE(copy.GetFile(), nullptr);
    EXPECT_NE(copy.GetFile(), path.GetFile());
    // The copy has a file object of its own for the same path, but it starts closed and needs its
    // own Open.
    EXPECT_FALSE(copy.IsOpen());
    EXPECT_STREQ(copy.GetFile()->GetPath(), path.GetFile()->GetPath());
    EXPECT_EQ(copy.GetFileName(), "payload.txt");
    ZResourcePath& self = copy; // through a reference, so the compiler lets the self-assignment be
    // Assigning a path to itself must not drop its parts or its file before they have been copied.
    copy = self;
    EXPECT_EQ(copy.GetFileName(), "payload.txt");
    ASSERT_EQ(copy.Open(), 0);
    // The original is closed first while the copy is open. The copy's own Close still succeeds,
    // which it could not if both held one file.
    EXPECT_EQ(path.Close(), 0);
    EXPECT_EQ(copy.Close(), 0);
}
