// The boat on the sea map: legs from marker to marker at constant speed, the last one easing
// out; the start, sailing and stop sounds; the route trail of particles and the route reveals.
#include <algorithm>
#include <set>
#include <string>

#include "engine/audio/ZSound.h"
#include "engine/controllers/ZFadeIn.h"
#include "engine/scene/ZGeom.h"
#include "engine/scene/ZSprite.h"
#include "engine/ui/ZSprite2D.h"
#include "game/common/IGameShell.h"
#include "game/dive/campaign/ZLevelControl.h"
#include "game/screens/map/ZMapScreen.h"

namespace
{
enum ESound
{
    kBoat = 3,
    kBoatStart = 4,
    kBoatStop = 5,
    kShowMap = 6,
};
constexpr double kTrailStep = 0.05;
constexpr double kTrailPause = 8.0;
// A revealed stretch of the route fades in at two thirds of full strength a second.
constexpr double kRevealSeconds = 1.5;
constexpr double kRevealTrailDelay = 1.5;

const ZNameId& StartBoatEvent()
{
    static const ZNameId id("start_boat");
    return id;
}
const ZNameId& ShowPathEvent()
{
    static const ZNameId id("show_path");
    return id;
}
const ZNameId& ShowPlotEvent()
{
    static const ZNameId id("show_plot");
    return id;
}
const ZNameId& HidePathEvent()
{
    static const ZNameId id("hide_path");
    return id;
}
const ZNameId& HidePlotEvent()
{
    static const ZNameId id("hide_plot");
    return id;
}

void SetShown(ZNode* node, bool shown)
{
    if (!node)
        return;
    node->SetActive(shown);
    node->SetHidden(!shown);
}

bool IsShown(const ZNode* node)
{
    return node && node->IsActive() && !node->IsHidden();
}

// Shows a hidden piece of the chart, its pictures fading in from nothing.
void FadeInPiece(ZNode* piece)
{
    SetShown(piece, true);
    ZFadeIn* fade = ZFadeIn::Create(piece);
    if (!fade)
        return;
    fade->SetActive(false);
    fade->SetDuration(kRevealSeconds);
    fade->SetReleaseSelfAtEnd(true);
    fade->SetActive(true);
}

// How many seas the campaign has reached: the distinct names (the part before '_') of its levels
// up to the furthest one opened, at least one.
int SeasReached()
{
    ZLevelControl* campaign = ZLevelControl::PeekInstance();
    if (!campaign)
        return 1;
    const auto& levels = campaign->GetLevels();
    const int furthest = std::min(campaign->GetFurthestLevelIndex(), int(levels.size()) - 1);
    std::set<std::string> seas;
    for (int i = 0; i <= furthest; ++i)
        if (ZLevel* level = levels[size_t(i)])
        {
            const std::string name = level->GetName() ? level->GetName() : "";
            seas.insert(name.substr(0, name.find('_')));
        }
    return std::max(1, int(seas.size()));
}
} // namespace

V3 ZMapScreen::GetPathPoint(int index) const
{
    if (m_chartMarkers <= 0)
        return V3{0.0f, 0.0f, 0.0f};
    const int i = std::clamp(index, 0, m_chartMarkers - 1);
    return m_markers[size_t(i)]->GetWorldPosition();
}

void ZMapScreen::SailTo(int to, int from, bool animate)
{
    if (to < 0 || to >= m_chartMarkers)
        return;
    // A leg under way ends first, so its arrival is not taken for this one's.
    if (m_boatMove && m_boatMove->IsLegRunning())
        m_boatMove->SetActive(false);
    m_boatFrom = from;
    m_boatTo = to;
    if (from < 0 || from >= m_chartMarkers || !m_carrier)
        return;
    // The boat keeps its own depth above the chart (the markers lie on the chart itself).
    const float depth = m_carrier->GetWorldPosition().z;
    m_legStart = GetPathPoint(from);
    m_legStart.z = depth;
    m_carrier->SetWorldPosition(m_legStart);
    if (to == from)
        return;
    m_legEnd = GetPathPoint(to);
    m_legEnd.z = depth;
    m_sailing = animate;
    if (!m_boatMove)
        return;
    m_boatMove->SetLeg(m_legStart, m_legEnd, GetPathPoint(to + 1));
    if (animate)
    {
        m_boatMove->SetActive(false);
        m_boatMove->SetActive(true);
    }
    else
    {
        m_boatMove->Apply(0.0f);
    }
}

void ZMapScreen::SailOn()
{
    if (m_sailing || m_selected == m_boatFrom || m_selected >= m_chartMarkers || !m_boatMove)
        return;
    if (m_boatMove->IsLegRunning())
        return;
    const bool above = m_selected > m_boatFrom;
    m_boatMove->easeIn = false;
    m_boatMove->easeOut = std::abs(m_selected - m_boatFrom) == 1;
    SailTo(above ? m_boatFrom + 1 : m_boatFrom - 1, m_boatFrom, true);
}

void ZMapScreen::OnBoatLegStarted(ZBoatMoveController* boat)
{
    (void)boat;
    StartBoatSounds();
}

void ZMapScreen::OnBoatLegEnded(ZBoatMoveController* boat)
{
    (void)boat;
    m_boatFrom = m_boatTo;
    m_sailing = false;
    // The last leg ends the sailing sounds, however it was started or eased: no leg follows
    // when the boat is at the selection or the selection lies off the chart.
    const bool legFollows = m_selected != m_boatFrom && m_selected >= 0 && m_selected < m_chartMarkers;
    if (!legFollows)
        StopBoatSounds(false);
}

void ZMapScreen::StartBoatSounds()
{
    if (m_boatSoundsRunning)
        return;
    m_boatSoundsRunning = true;
    ZSound* start = m_sounds[kBoatStart];
    ZSound* loop = m_sounds[kBoat];
    if (loop && loop->IsPlaying())
        loop->Stop();
    if (start && start->IsPlaying())
        start->Stop();
    if (start)
    {
        start->SetFollowUp(loop);
        start->Play();
    }
    else if (loop)
    {
        loop->Play();
    }
}

void ZMapScreen::StopBoatSounds(bool silent)
{
    if (!m_boatSoundsRunning)
        return;
    m_boatSoundsRunning = false;
    if (ZSound* start = m_sounds[kBoatStart])
    {
        start->SetFollowUp(nullptr);
        start->Stop();
    }
    if (ZSound* loop = m_sounds[kBoat])
        loop->Stop();
    if (ZSound* stop = m_sounds[kBoatStop])
    {
        if (silent)
            stop->Stop();
        else
            stop->Play();
    }
}

void ZMapScreen::StartPathTrail(double delay)
{
    m_trailTimer = delay;
    m_trailNext = 1;
    m_trailLast = 10;
}

void ZMapScreen::UpdateTrail(double dt)
{
    if (m_trailTimer < 0.0)
        return;
    m_trailTimer -= dt;
    if (m_trailTimer >= 0.0)
        return;
    const int last = std::min(m_trailLast, m_chartMarkers - 1);
    if (last < 1)
    {
        m_trailTimer = -1.0;
        return;
    }
    GetGameShell()->SpawnParticleEffect("mappath_particle_template", GetPathPoint(m_trailNext));
    ++m_trailNext;
    if (m_trailNext > last)
    {
        m_trailNext = 2;
        m_trailTimer = kTrailPause;
    }
    else
    {
        m_trailTimer = kTrailStep;
    }
}

// ---------------------------------------------------------------------------------------------
// the route's reveals

void ZMapScreen::RegisterRouteEvents()
{
    bool first = false;
    for (const ZNameId* id :
         {&StartBoatEvent(), &ShowPathEvent(), &ShowPlotEvent(), &HidePlotEvent(), &HidePathEvent()})
        first = m_widgets.ListenEvent(*id, this) || first;
    if (first)
        m_trailTimer = -1.0;
}

void ZMapScreen::ApplyRoute()
{
    // The stretches of the seas reached show; the next one waits for its reveal. The plots have
    // no progress of their own: the first hidden one is the one a story may reveal.
    const int reached = SeasReached();
    m_pendingSegment = nullptr;
    for (int i = 0; i < int(m_segments.size()); ++i)
    {
        ZNode* segment = m_segments[size_t(i)];
        if (i < reached)
        {
            if (!IsShown(segment))
                SetShown(segment, true);
        }
        else
        {
            SetShown(segment, false);
            if (i == reached)
                m_pendingSegment = segment;
        }
    }
    m_pendingPlot = nullptr;
    for (ZNode* plot : m_plots)
        if (!IsShown(plot))
        {
            m_pendingPlot = plot;
            break;
        }
}

void ZMapScreen::RevealPath()
{
    if (!m_pendingSegment)
        return;
    if (ZSound* sound = m_sounds[kShowMap])
        sound->Play();
    FadeInPiece(m_pendingSegment);
    m_pendingSegment = nullptr;
    StartPathTrail(kRevealTrailDelay);
}

void ZMapScreen::RevealPlot()
{
    if (!m_pendingPlot)
        return;
    FadeInPiece(m_pendingPlot);
    m_pendingPlot = nullptr;
}

void ZMapScreen::OnEvent(const ZEvent& event)
{
    if (event.id == StartBoatEvent())
    {
        // The leg the map prepared starts now, easing in from rest.
        if (m_boatMove && !m_boatMove->IsLegRunning() && m_boatTo != m_boatFrom)
        {
            m_boatMove->easeIn = true;
            m_boatMove->easeOut = false;
            m_boatMove->SetActive(false);
            m_boatMove->SetActive(true);
            m_sailing = true;
        }
    }
    else if (event.id == ShowPathEvent())
        RevealPath();
    else if (event.id == ShowPlotEvent())
        RevealPlot();
    else if (event.id == HidePathEvent())
    {
        if (m_pendingSegment)
            m_pendingSegment->SetActive(false);
    }
    else if (event.id == HidePlotEvent())
    {
        if (m_pendingPlot)
            m_pendingPlot->SetActive(false);
    }
}
