// Scene XML import of a screen-sized layout held in memory: parse, create, set attributes and
// attach 2,000 elements per run. Counters report elements per second.
#include <benchmark/benchmark.h>

#include <string>

#include "engine/import/ZSceneXMLImport2.h"
#include "engine/import/ZStoryXMLImport.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSceneTree.h"

namespace
{
constexpr int kPanels = 200;
constexpr int kPerPanel = 9; // each panel and its 9 children: 2,000 elements

// Panel names are unique, while item0 to item8 recur in each panel. The tip attribute holds an
// escaped ampersand, so the parser meets an entity in each child.
std::string MakeLayout()
{
    std::string xml = "<scene>\n<scenetree>\n";
    for (int p = 0; p < kPanels; ++p)
    {
        xml += "  <group name=\"panel" + std::to_string(p) + "\" active=\"true\">\n";
        for (int c = 0; c < kPerPanel; ++c)
            xml += "    <group name=\"item" + std::to_string(c) +
                   "\" hidden=\"false\" tip=\"unused &amp; skipped\"/>\n";
        xml += "  </group>\n";
    }
    xml += "</scenetree>\n</scene>\n";
    return xml;
}

void BM_SceneXMLImport2000Elements(benchmark::State& state)
{
    // Fetched ahead of the loop so that any cost of the first GetInstance call is not timed.
    ZSceneTree* tree = ZSceneTree::GetInstance();
    const std::string xml = MakeLayout();
    ZSceneXMLImport2 import;
    for (auto _ : state)
    {
        ZGroup* parent = ZGroup::Create();
        import.SetParentNode(parent);
        if (import.ImportBuffer(xml.data(), xml.size()) != 0)
            state.SkipWithError("import failed");
        benchmark::DoNotOptimize(parent->GetFirstChild());
        // The parent is deleted with the clock stopped, so the figure covers the import and not
        // the teardown.
        state.PauseTiming();
        delete parent;
        state.ResumeTiming();
    }
    const int64_t elements = int64_t(kPanels) * (kPerPanel + 1);
    state.SetItemsProcessed(state.iterations() * elements);
    state.counters["elements"] = double(elements);
    (void)tree;
}
BENCHMARK(BM_SceneXMLImport2000Elements)->Unit(benchmark::kMillisecond);
} // namespace

// A story file of 100,000 pages, each linked to the next: reading and linking it stays linear.
void BM_StoryXMLImport100000Pages(benchmark::State& state)
{
    std::string xml = "<story>\n";
    constexpr int kPages = 100000;
    // Each next names a page that comes later in the text, so its target has not been read yet.
    // The last page, p99999, points to p100000, which does not exist, and the import must still
    // return 0.
    for (int i = 0; i < kPages; ++i)
        xml += "<paragraph id=\"p" + std::to_string(i) + "\" text=\"t\" next=\"p" + std::to_string(i + 1) +
               "\"/>\n";
    xml += "</story>\n";
    for (auto _ : state)
    {
        // A new importer for each run starts without the pages of the last one; its construction
        // and destruction are timed too.
        ZStoryXMLImport import;
        if (import.ImportBuffer(xml.data(), xml.size()) != 0)
            state.SkipWithError("the story did not import");
        benchmark::DoNotOptimize(import.GetParagraphs().size());
    }
    // The flag multiplies the 100,000 pages by the iterations and divides by the elapsed time.
    state.counters["pages/s"] =
        benchmark::Counter(double(kPages), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_StoryXMLImport100000Pages)->Unit(benchmark::kMillisecond);
